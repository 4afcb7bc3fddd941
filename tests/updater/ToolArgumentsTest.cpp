#include "support/TempEnv.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The test tools refuse what they cannot do as asked: a value their option does not take, a path that is no folder
// or no file, a name with a folder in it, a file to write at the end where it cannot be written. Each says so naming
// the option or the path (and the cause), ends with a status other than 0, writes nothing (no USB tree of the
// simulator either), and never waits on a pipe named where a file or folder belongs (a hang runs into the limit).
TEST(ToolArguments, BadArgumentsAreRefusedAndTold) {
    struct Case {
        const char *tool;
        QStringList args; // %T: the test's folder, holding "file" (a file) and "fifo" (a pipe)
        const char *says;
    };
    const Case cases[] = {
        {"kerno-make-archive", {"--out", "%T/file"}, "--out %T/file is not a folder"},
        {"kerno-make-archive", {"--out", "%T/fifo"}, "--out %T/fifo is not a folder"},
        {"kerno-make-archive", {"--out", "%T/missing/x/y"}, "cannot make the folder %T/missing/x/y"},
        {"kerno-make-archive", {"--out", "%T", "--name", "a/b"}, "--name takes a file name without a folder"},
        {"kerno-make-archive", {"--out", "%T", "--name", ".."}, "--name takes a file name without a folder"},
        {"kerno-make-archive", {"--out", "%T", "--size", "abc"}, "--size takes a whole number from 1 to 65535"},
        {"kerno-make-archive", {"--out", "%T", "--size", "-1"}, "--size takes a whole number"},
        {"kerno-make-archive", {"--out", "%T", "--size", "0"}, "--size takes a whole number"},
        {"kerno-make-archive", {"--out", "%T", "--size", "99999999999"}, "--size takes a whole number"},
        {"kerno-make-archive", {"--out", "%T", "--size", "65536"}, "--size takes a whole number from 1 to 65535"},
        {"kerno-make-archive", {"--out", "%T", "--variant", "abc"}, "--variant takes a whole number from 2141 to 2145"},
        {"kerno-make-archive", {"--out", "%T", "--variant", "2146"}, "--variant takes a whole number"},
        {"kerno-make-archive", {"--out", "%T", "--variant", "2144", "--slot", "0:1:1:%T/fifo"}, "%T/fifo is a pipe"},
        {"kerno-make-archive", {"--out", "%T", "--variant", "2144", "--slot", "0:1:1:%T/none"}, "%T/none"},
        {"kerno-make-archive", {"--out", "%T", "--variant", "2144", "--slot", "x:1:1:%T/file"}, "--slot INDEX takes"},
        {"kerno-make-archive", {"--out", "%T", "--variant", "2144", "--slot", "0:256:1:%T/file"}, "--slot TYPE takes"},
        {"kerno-make-archive", {"--out", "%T", "--variant", "2144", "--slot", "0:1:1"}, "--slot takes INDEX"},
        {"kerno-make-archive", {"--out", "%T", "--variant", "2145", "--slot", "0:1:1:%T/file"}, "no asset slots"},
        {"kerno-make-archive", {"--out", "%T", "extra"}, "unexpected argument extra"},
        {"kerno-meter-sim", {"--firmware", "abc"}, "--firmware takes a version such as 2.30"},
        {"kerno-meter-sim", {"--firmware", "2.3"}, "--firmware takes a version"},
        {"kerno-meter-sim", {"--chunks", "-1"}, "--chunks takes a whole number from 0"},
        {"kerno-meter-sim", {"--garbage", "-2"}, "--garbage takes a whole number from 0"},
        {"kerno-meter-sim", {"--silence-after", "-2"}, "--silence-after takes a whole number from -1"},
        {"kerno-meter-sim", {"--large-measurement", "-1"}, "--large-measurement takes a whole number from 0"},
        {"kerno-meter-sim", {"--serial", "x"}, "--serial takes a whole number"},
        {"kerno-meter-sim", {"--com", "0"}, "--com takes a whole number from 1"},
        {"kerno-meter-sim", {"--variant", "21440"}, "--variant takes a whole number from 2141 to 2145"},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--boot-fault", "nope"}, "--boot-fault takes name-case"},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--boot-delay", "-1"}, "--boot-delay takes a whole number from 0"},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--boot-last-segment", "999"}, "--boot-last-segment takes"},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--silent-after-reads", "-2"}, "--silent-after-reads takes"},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--flash-load", "%T/fifo"}, "--flash-load: %T/fifo is a pipe"},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--flash-dump", "%T/fifo"}, "--flash-dump: %T/fifo is a pipe"},
        // Taken before, the run ended with "cannot write the flash dump", naming neither the file nor the cause.
        {"kerno-meter-sim",
         {"--usb", "%T/usb", "--flash-dump", "%T/nodir/flash.bin"},
         "--flash-dump: cannot write %T/nodir/flash.bin: No such file or directory"},
        {"kerno-meter-sim",
         {"--usb", "%T/usb", "--flash-dump", "%T/file/flash.bin"},
         "--flash-dump: cannot write %T/file/flash.bin: Not a directory"},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--flash-dump", "%T"}, "--flash-dump: %T is a folder"},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--flash-load", "%T/none"}, "--flash-load: %T/none: No such file"},
        // Said before as "cannot lay out the USB tree", naming neither the place nor the cause.
        {"kerno-meter-sim",
         {"--usb", "%T/file/usb"},
         "--usb: cannot lay out the USB tree: cannot make the folder %T/file/usb: Not a directory"},
        // The program's start would write its log and settings; a pipe held the picture's save for good.
        {"fieldbench-demo", {"--seconds", "1", "--screenshot", "%T/fifo"}, "--screenshot: %T/fifo is a pipe"},
        {"fieldbench-demo",
         {"--seconds", "1", "--screenshot", "%T/shot.png", "--data-screenshot", "%T/fifo"},
         "--data-screenshot: %T/fifo is a pipe"},
        {"fieldbench-demo",
         {"--seconds", "1", "--screenshot", "%T/nodir/shot.png"},
         "--screenshot: cannot write %T/nodir/shot.png: No such file or directory"},
        {"kerno-meter-sim", {"extra"}, "unexpected argument extra"},
    };
    for (const Case &c : cases) {
        TempEnv env; // the program's folders, for the demo's start
        TempDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString t = dir.path();
        QStringList args;
        for (const QString &a : c.args)
            args << QString(a).replace(QStringLiteral("%T"), t);
        SCOPED_TRACE(std::string(c.tool) + ' ' + args.join(u' ').toStdString());
        const QByteArray folder = QFile::encodeName(t);
        {
            QFile file(t + QStringLiteral("/file"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("image");
        }
        ASSERT_EQ(::mkfifo((folder + "/fifo").constData(), 0600), 0);
        QProcess tool;
        tool.start(QStringLiteral(KERNO_BIN_DIR "/") + QLatin1String(c.tool), args);
        tool.closeWriteChannel();
        const bool ended = tool.waitForFinished(EventWaitMs);
        if (!ended) {
            tool.kill();
            tool.waitForFinished();
        }
        EXPECT_TRUE(ended) << "the tool hung";
        const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_NE(tool.exitCode(), 0) << tool.readAllStandardOutput().toStdString() << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromLatin1(c.says).replace(QStringLiteral("%T"), t)))
            << errors.toStdString();
        const QByteArrayList written = TreeEntries(folder);
        EXPECT_EQ(written, (QByteArrayList{"fifo", "file"})) << written.join(' ').constData();
        for (const char *home : {"/config", "/data", "/docs"}) // the settings, the log, the exports
            EXPECT_EQ(TreeEntries(QFile::encodeName(env.path()) + home), QByteArrayList()) << home;
        QFile file(t + QStringLiteral("/file"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "image");
    }
}
