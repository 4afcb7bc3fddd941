#include "support/NoFileModeOverride.h"
#include "support/TempEnv.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The test tools refuse what they cannot do as asked: an option they do not know, a value their option does not take,
// an option that takes effect only with another, a path that is no folder or no file, a name with a folder in it, a
// file to write (at once or at the end) where it cannot be written. Each says so naming the option or the path (and the
// cause), ends with 2 (a bad argument) or 1 (a place it could not make), writes nothing (no USB tree of the simulator,
// no port in the settings, not the first of two files), and never waits on a pipe named where a file or folder belongs
// (a hang runs into the limit).
TEST(ToolArguments, BadArgumentsAreRefusedAndTold) {
    struct Case {
        const char *tool;
        QStringList args; // %T: the test's folder, holding "file" (a file) and "fifo" (a pipe)
        const char *says;
        int status = 2;
        QStringList made = {}; // more in %T before the run: "fifo:NAME" a pipe, "ro:NAME" a read-only file,
                               // "rodir:NAME" an empty read-only folder
    };
    const Case cases[] = {
        {"kerno-make-archive", {"--out", "%T", "--nonsense"}, "Unknown option 'nonsense'"},
        {"kerno-make-archive", {"--out", "%T", "--release", "notadate"}, "--release takes a date as yyyymmdd"},
        {"kerno-make-archive", {"--out", "%T", "--release", "20240230"}, "--release takes a date as yyyymmdd"},
        {"kerno-make-archive", {"--out", "%T", "--software", ""}, "--software takes a text of printable ASCII"},
        {"kerno-make-archive", {"--out", "%T", "--software", "V1\n2"}, "--software takes a text of printable ASCII"},
        // The .dat was written before its .info was refused.
        {"kerno-make-archive", {"--out", "%T", "--dat", "--name", "fw"}, "%T/fw.info is a pipe", 2, {"fifo:fw.info"}},
        {"kerno-make-archive",
         {"--out", "%T", "--dat", "--name", "fw.v2"},
         "%T/fw.info: Permission denied",
         2,
         {"ro:fw.info"}},
        {"kerno-make-archive", {"--out", "%T", "--name", "fw"}, "%T/fw.sfw: Permission denied", 2, {"ro:fw.sfw"}},
        {"kerno-make-archive", {"--out", "%T/file"}, "--out %T/file is not a folder"},
        {"kerno-make-archive", {"--out", "%T/fifo"}, "--out %T/fifo is not a folder"},
        {"kerno-make-archive",
         {"--out", "%T/missing/x/y"},
         "--out: cannot make the folder %T/missing/x/y: No such file or directory"},
        // Ended with 1 once the write failed, blaming the folder above.
        {"kerno-make-archive",
         {"--out", "%T/locked"},
         "--out: cannot write into the folder %T/locked: Permission denied",
         2,
         {"rodir:locked"}},
        {"kerno-make-archive",
         {"--out", "%T/locked/new"},
         "--out: cannot make the folder %T/locked/new: Permission denied",
         2,
         {"rodir:locked"}},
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
        {"kerno-meter-sim", {"--nonsense"}, "Unknown option 'nonsense'"},
        {"kerno-meter-sim", {"--pace", "inf"}, "--pace takes a finite scale of 0 or more, not \"inf\""},
        {"kerno-meter-sim", {"--pace", "nan"}, "--pace takes a finite scale"},
        {"kerno-meter-sim", {"--pace", "-0.5"}, "--pace takes a finite scale"},
        {"kerno-meter-sim", {"--lose", "gso:0"}, "--lose takes a keyword and a count"},
        {"kerno-meter-sim", {"--late", "gdi"}, "--late takes a keyword, milliseconds"},
        {"kerno-meter-sim", {"--withhold", ""}, "--withhold takes a command's keyword"},
        {"kerno-meter-sim",
         {"--usb", "%T/usb", "--boot-version", "abc"},
         "--boot-version takes a version such as 1.05"},
        {"kerno-meter-sim", {"--flash-dump", "%T/flash.bin"}, "--flash-dump takes effect only with --usb"},
        {"kerno-meter-sim", {"--boot-delay", "5"}, "--boot-delay takes effect only with --usb"},
        {"kerno-meter-sim", {"--maker-ids"}, "--maker-ids takes effect only with --usb"},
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
        {"kerno-meter-sim",
         {"--usb", "%T/usb", "--flash-dump", "%T/flash.bin"},
         "--flash-dump: cannot write %T/flash.bin: Permission denied",
         2,
         {"ro:flash.bin"}},
        {"fieldbench-demo",
         {"--seconds", "1", "--screenshot", "%T/shot.png"},
         "--screenshot: cannot write %T/shot.png: Permission denied",
         2,
         {"ro:shot.png"}},
        {"kerno-meter-sim", {"--usb", "%T/usb", "--flash-load", "%T/none"}, "--flash-load: %T/none: No such file"},
        // Said before as "cannot lay out the USB tree", naming neither the place nor the cause; later after the
        // pseudo-terminal was opened, with 1.
        {"kerno-meter-sim", {"--usb", "%T/file/usb"}, "--usb: %T/file is not a folder"},
        {"kerno-meter-sim", {"--usb", "%T/file"}, "--usb: %T/file is not a folder"},
        {"kerno-meter-sim",
         {"--usb", "%T/locked/usb"},
         "--usb: cannot write into the folder %T/locked: Permission denied",
         2,
         {"rodir:locked"}},
        // The port's number stayed in the user's settings.
        {"kerno-meter-sim", {"--com", "7", "--usb", "%T/file/usb"}, "--usb: %T/file is not a folder"},
        // The program's start would write its log and settings; a pipe held the picture's save for good.
        {"fieldbench-demo", {"--seconds", "1", "--screenshot", "%T/fifo"}, "--screenshot: %T/fifo is a pipe"},
        {"fieldbench-demo",
         {"--seconds", "1", "--screenshot", "%T/shot.png", "--data-screenshot", "%T/fifo"},
         "--data-screenshot: %T/fifo is a pipe"},
        {"fieldbench-demo",
         {"--seconds", "1", "--screenshot", "%T/nodir/shot.png"},
         "--screenshot: cannot write %T/nodir/shot.png: No such file or directory"},
        {"fieldbench-demo", {"--seconds", "abc", "--screenshot", "%T/shot.png"}, "--seconds takes a whole number"},
        {"fieldbench-demo", {"--seconds", "-5", "--screenshot", "%T/shot.png"}, "--seconds takes a whole number"},
        {"fieldbench-demo", {"--seconds", "1", "--screenshot"}, "--screenshot takes a value"},
        {"fieldbench-demo", {"--screenshot", "--seconds", "1"}, "--screenshot takes a value"},
        {"fieldbench-demo",
         {"--data-screenshot", "%T/data.png"},
         "--data-screenshot takes effect only with --screenshot"},
        {"kerno-meter-sim", {"extra"}, "unexpected argument extra"},
        {"kerno-export-sample", {"--nonsense", "%T"}, "usage: kerno-export-sample"},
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
        QByteArrayList entries{"fifo", "file"};
        for (const QString &m : c.made) {
            const QByteArray name = QFile::encodeName(m.section(u':', 1));
            const QByteArray path = folder + '/' + name;
            if (m.startsWith(QLatin1String("fifo:"))) {
                ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
            } else if (m.startsWith(QLatin1String("rodir:"))) {
                ASSERT_EQ(::mkdir(path.constData(), 0555), 0);
            } else {
                QFile file(QFile::decodeName(path));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("kept");
                file.close();
                ASSERT_EQ(::chmod(path.constData(), 0444), 0);
            }
            entries << name;
        }
        std::sort(entries.begin(), entries.end());
        QProcess tool;
        StartWithoutFileModeOverride(tool); // a read-only file is one to root too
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
        EXPECT_EQ(tool.exitCode(), c.status) << tool.readAllStandardOutput().toStdString() << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromLatin1(c.says).replace(QStringLiteral("%T"), t)))
            << errors.toStdString();
        const QByteArrayList written = TreeEntries(folder);
        EXPECT_EQ(written, entries) << written.join(' ').constData();
        for (const char *home : {"/config", "/data", "/docs"}) // the settings, the log, the exports
            EXPECT_EQ(TreeEntries(QFile::encodeName(env.path()) + home), QByteArrayList()) << home;
        QFile file(t + QStringLiteral("/file"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "image");
        for (const QString &m : c.made)
            if (m.startsWith(QLatin1String("ro:"))) {
                QFile kept(t + u'/' + m.section(u':', 1));
                ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
                EXPECT_EQ(kept.readAll(), "kept");
            }
    }
}
