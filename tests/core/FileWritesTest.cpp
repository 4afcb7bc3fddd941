/*
 * Checks how LinkedFilePath follows symbolic links and how AppendRecord leaves a file when a write
 * fails half way. The failures are real: a file size limit lets only the first bytes of a record
 * through. For the race with a second writer, a forked child does the append and stops in its
 * signal handler while the parent changes the same file, with pipes setting the order of the two.
 */
#include "core/FileWrites.h"

#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The marker text tells a file that is not there from an empty one, so comparing the bytes before
// and after also shows whether a file was left behind.
QByteArray fwBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(LinkedFilePath, EndOfTheLinks) {
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString file = d + QStringLiteral("/file");
    QFile(file).open(QIODevice::WriteOnly);
    QDir().mkpath(d + QStringLiteral("/sub"));
    ASSERT_TRUE(QFile::link(file, d + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/link"), d + QStringLiteral("/sub/chain")));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/nowhere"), d + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/loop2"), d + QStringLiteral("/loop1")));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/loop1"), d + QStringLiteral("/loop2")));
    // A chain is followed to its last target even if nothing exists there (dangling gives
    // nowhere), a path that is no link comes back as it is, and a loop ends with the path that was
    // asked for.
    const struct {
        const char *name, *expected;
    } cases[] = {
        {"file", "file"},         {"missing", "missing"}, {"link", "file"},
        {"sub/chain", "file"},    {"dangling", "nowhere"}, {"loop1", "loop1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LinkedFilePath(d + u'/' + QLatin1String(c.name)), d + u'/' + QLatin1String(c.expected)) << c.name;
}

// Whole records or nothing, also when the write meets a full disk (a file size limit): a file the append made
// goes again, one reached through a link keeps its link.
TEST(AppendRecord, AllOrNothing) {
    QTemporaryDir dir;
    const QString log = dir.path() + QStringLiteral("/app.log");
    EXPECT_EQ(AppendRecord(log, "first\r\n"), AppendResult::Done);
    EXPECT_EQ(AppendRecord(log, "second\r\n"), AppendResult::Done);
    EXPECT_EQ(fwBytes(log), QByteArray("first\r\nsecond\r\n"));
    EXPECT_EQ(AppendRecord(dir.path() + QStringLiteral("/missing/app.log"), "x"), AppendResult::NotOpened);

    const QString fresh = dir.path() + QStringLiteral("/fresh.log");
    const QString dangling = dir.path() + QStringLiteral("/dangling.log");
    ASSERT_TRUE(QFile::link(fresh, dangling));
    const QByteArray record(40, 'r');
    // The log already has 15 bytes, so the limit of 20 lets 5 of the 40 record bytes in; the other
    // two paths start without a file and get 20. In each case those bytes must be gone afterwards.
    // The order matters: dangling points at fresh, which the round before must have left missing.
    for (const QString &path : {log, fresh, dangling}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray before = fwBytes(path);
        const int result = RunWithFileSizeLimit(20, [&] {
            QString error;
            return AppendRecord(path, record, &error) == AppendResult::NotWritten && !error.isEmpty() ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(fwBytes(path), before);
    }
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(QFile::symLinkTarget(dangling), fresh);
}

namespace {

// The other writer of the file: this process appends `line` while the append in the child has just failed, before
// it decides what to cut (the child's SIGXFSZ handler waits for it).
struct FailingAppendRun {
    // Stays -1 if a pipe or the fork fails or a signal ends the child. 125 means the limit could
    // not be set, 1 that the append succeeded or its error lacked `said`.
    int result = -1; // 0: NotWritten with an error holding `said`
    QByteArray error;
};

FailingAppendRun failWhileAnotherAppends(const QString &path, long long limit, const QByteArray &record,
                                         const QByteArray &line, const char *said) {
    int toParent[2], toChild[2], errorPipe[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0 || pipe(errorPipe) != 0)
        return {};
    // The handler is a plain function pointer and can capture nothing, so it finds its pipe ends
    // in statics. They are set before the fork so that the child inherits them.
    static int s_toParent = -1, s_toChild = -1;
    s_toParent = toParent[1];
    s_toChild = toChild[0];
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        struct sigaction sa {};
        // The kernel sends SIGXFSZ when a write starts at the limit, and by default that ends the
        // process. This handler reports to the parent and blocks until it answers; then the write
        // returns with an error and AppendRecord goes on to clean up.
        sa.sa_handler = [](int) {
            char c = 'x';
            if (write(s_toParent, &c, 1) == 1)
                (void)!read(s_toChild, &c, 1);
        };
        sigaction(SIGXFSZ, &sa, nullptr);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        // Only the soft limit of the child is lowered, so the parent can still append past it.
        small.rlim_cur = rlim_t(limit);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            _exit(125);
        QString error;
        const bool failed = AppendRecord(path, record, &error) == AppendResult::NotWritten;
        const QByteArray text = error.toUtf8();
        (void)!write(errorPipe[1], text.constData(), size_t(text.size()));
        // _exit ends the child without running the exit handlers and stream flushes it inherited
        // from the test program.
        _exit(failed && error.contains(QLatin1String(said)) ? 0 : 1);
    }
    // The parent must drop its copies of the write ends: otherwise the reads below would never see
    // the end of the pipe, and a child that exits without reaching the limit would hang the test.
    close(toParent[1]);
    close(toChild[0]);
    close(errorPipe[1]);
    char c = 0;
    // One byte means the child is stopped inside its failed write. The line is appended first and
    // the answer sent after it, which fixes the order of the two writers.
    if (read(toParent[0], &c, 1) == 1) {
        if (!line.isEmpty()) {
            QFile other(path);
            if (other.open(QIODevice::WriteOnly | QIODevice::Append))
                other.write(line);
        }
        (void)!write(toChild[1], &c, 1);
    }
    FailingAppendRun run;
    char buffer[512];
    // Read to the end before waitpid; the end comes when the child exits and its write end closes.
    for (ssize_t n; (n = read(errorPipe[0], buffer, sizeof buffer)) > 0;)
        run.error.append(buffer, n);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.result = WEXITSTATUS(status);
    close(toParent[0]);
    close(toChild[1]);
    close(errorPipe[0]);
    return run;
}

} // namespace

// A failed append cuts away its own bytes only: what another writer appended after them stays, with the cut record
// before it, and the error says the file holds one; a file the append made stays while it holds another's bytes.
// A cut that fails (a file that cannot shrink) is told as such.
TEST(AppendRecord, FailedAppendCutsOnlyItsOwnBytes) {
    QTemporaryDir dir;
    // 38 bytes with the line end. Each limit is chosen so that exactly the first 10 of them fit:
    // 17 behind the 7 bytes of "first\r\n", 10 in a new file.
    const QByteArray record = "0123456789abcdefghijklmnopqrstuvwxyz\r\n";
    const QByteArray other = "another writer's line\r\n";
    {
        SCOPED_TRACE("file there before");
        const QString log = dir.path() + QStringLiteral("/app.log");
        ASSERT_EQ(AppendRecord(log, "first\r\n"), AppendResult::Done);
        const FailingAppendRun run = failWhileAnotherAppends(log, 17, record, other, "holds a cut record");
        EXPECT_EQ(run.result, 0) << run.error.constData();
        EXPECT_EQ(fwBytes(log), "first\r\n" + record.left(10) + other);
    }
    {
        SCOPED_TRACE("file the append made");
        const QString log = dir.path() + QStringLiteral("/new.log");
        const FailingAppendRun run = failWhileAnotherAppends(log, 10, record, other, "holds a cut record");
        EXPECT_EQ(run.result, 0) << run.error.constData();
        EXPECT_EQ(fwBytes(log), record.left(10) + other);
    }
    {
        SCOPED_TRACE("no other writer");
        const QString log = dir.path() + QStringLiteral("/alone.log");
        // With nothing behind the cut bytes they can be removed whole, so the error gives just the
        // system's reason and does not speak of a cut record.
        const FailingAppendRun run = failWhileAnotherAppends(log, 10, record, QByteArray(), "File too large");
        EXPECT_EQ(run.result, 0) << run.error.constData();
        EXPECT_FALSE(run.error.contains("cut record")) << run.error.constData();
        EXPECT_FALSE(QFile::exists(log)) << "made by the append, and empty again";
    }
    {
        SCOPED_TRACE("file that cannot shrink");
        const int fd = memfd_create("append-only", MFD_ALLOW_SEALING);
        if (fd < 0)
            GTEST_SKIP() << "no memfd here";
        ASSERT_EQ(write(fd, "first\r\n", 7), 7);
        // The seal makes each later truncation to a smaller size fail, while appending stays
        // possible. It needs MFD_ALLOW_SEALING at creation.
        ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
        // The child inherits the descriptor under the same number, so this path leads to the same
        // memory file in both processes.
        const QString file = QStringLiteral("/proc/self/fd/%1").arg(fd);
        const FailingAppendRun run = failWhileAnotherAppends(file, 17, record, QByteArray(), "could not be cut back");
        EXPECT_EQ(run.result, 0) << run.error.constData();
        EXPECT_EQ(fwBytes(file), "first\r\n" + record.left(10));
        close(fd);
    }
}
