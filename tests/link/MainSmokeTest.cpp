#include "support/TempEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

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

// A logout or a kill ends the program as the user's close does: geometry stored, shutdown logged.
TEST(MainSmoke, TerminationSignalsEndTheProgramInItsOrderlyWay) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempEnv env;
        const QString logs = env.path() + "/logs";
        QDir().mkpath(logs);
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert("QT_QPA_PLATFORM", "offscreen");
        penv.insert("LOGFILES", logs);
        QProcess program;
        program.setProcessEnvironment(penv);
        program.setProcessChannelMode(QProcess::MergedChannels);
        // Above debug level 0 the start routine logs the line that tells it is done.
        program.start(QStringLiteral(KERNO_BIN_DIR) + "/fieldbench", {"-DEBUGLEVEL=1"});
        ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

        QByteArray log;
        const auto readLog = [&] {
            QFile f(logs + "/M214_Kerno.log");
            if (f.open(QIODevice::ReadOnly))
                log = f.readAll();
        };
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && !log.contains(": mMain.Main.Info: Init Application done") &&
               program.state() == QProcess::Running) {
            QThread::msleep(50);
            readLog();
        }
        ASSERT_EQ(program.state(), QProcess::Running) << log.constData();
        // The event loop runs once the start routine is done.
        QThread::msleep(500);
        ::kill(pid_t(program.processId()), signal);
        const bool ended = program.waitForFinished(15000);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        readLog();
        EXPECT_TRUE(ended);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(log.contains(": Application shutdown finished\r\n")) << log.constData();
        QFile registry(env.path() + "/config/ORMEL/Kerno/registry.reg");
        ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
        EXPECT_TRUE(registry.readAll().contains("\"WindowWidth\"=dword:"));
    }
}
