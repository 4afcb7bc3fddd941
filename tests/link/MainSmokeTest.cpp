#include "support/TempEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

// The real program, headless, with the test's own folders.
TEST(MainSmoke, ProgramStartsHeadlessAndLogs) {
    TempEnv env;
    const QString logs = env.path() + "/logs";
    QDir().mkpath(logs);
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert("QT_QPA_PLATFORM", "offscreen");
    penv.insert("LOGFILES", logs);
    QProcess program;
    program.setProcessEnvironment(penv);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KERNO_BIN_DIR) + "/fieldbench", {"-DEBUGLEVEL=1"});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    QByteArray log;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && !log.contains(": mMain.Main.Info: Init Application done")) {
        QThread::msleep(50);
        QFile f(logs + "/M214_Kerno.log");
        if (f.open(QIODevice::ReadOnly))
            log = f.readAll();
        if (program.state() == QProcess::NotRunning)
            break;
    }
    const bool stillRunning = program.state() == QProcess::Running;
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    EXPECT_TRUE(log.contains(": Application started\r\n")) << log.constData();
    EXPECT_TRUE(log.contains(": mMain.Main.Info: Init Application done\r\n")) << log.constData();
    EXPECT_TRUE(stillRunning) << "the program lives on in its event loop: " << program.readAll().constData();
    EXPECT_TRUE(QFileInfo(env.path() + "/data/ORMEL/Kerno").isDir());
}
