#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

// Two runs of a benchmark at once work on files of their own. The first is held while its file is there (the day's
// data, the workbook) and the second runs meanwhile: each prints what a run alone prints of the work it did and ends
// as a run alone does, the second leaves the first's files as they were, and the temporary folder they share is empty
// afterwards. A file of a fixed name would be the same file to both: the second run rewrites or removes the first's.
TEST(BenchRuns, TwoRunsAtOnceKeepToTheirOwnFiles) {
#ifndef KERNO_BENCH_DIR
    GTEST_SKIP() << "built without the benchmarks";
#else
    struct Case {
        const char *bench;
        QStringList args;
        const char *file; // the end of the name of the file the first run is held at
        const char *work; // the line that tells what was done
    };
    const Case cases[] = {
        {"bench_reader", {QStringLiteral("40000")}, ".dat", "^file .* MB, records \\d+"},
        {"bench_spreadsheet", {QStringLiteral("20000")}, ".xml", "^rows \\d+ x 10, file .* MB$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bench);
        TempDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QByteArray folder = QFile::encodeName(tmp.path());
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("TMPDIR"), tmp.path());
        const QString program = QStringLiteral(KERNO_BENCH_DIR "/") + QLatin1String(c.bench);
        const QRegularExpression work(QLatin1String(c.work), QRegularExpression::MultilineOption);
        const auto finish = [&](QProcess &run) {
            const bool ended = run.waitForFinished(300000);
            if (!ended) {
                run.kill();
                run.waitForFinished();
            }
            EXPECT_TRUE(ended) << "the run did not end";
            const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
            const QRegularExpressionMatch m = work.match(out);
            EXPECT_TRUE(m.hasMatch()) << out.toStdString() << run.readAllStandardError().toStdString();
            return std::pair<int, QString>{run.exitCode(), m.captured()};
        };

        QProcess alone;
        alone.setProcessEnvironment(pe);
        alone.start(program, c.args);
        const auto [aloneStatus, aloneWork] = finish(alone);
        ASSERT_NE(aloneStatus, 1) << "a run alone fails";

        QProcess first, second;
        first.setProcessEnvironment(pe);
        second.setProcessEnvironment(pe);
        first.start(program, c.args);
        const auto holdsItsFile = [&] {
            const QByteArrayList entries = TreeEntries(folder);
            return std::any_of(entries.begin(), entries.end(), [&](const QByteArray &e) { return e.endsWith(c.file); });
        };
        ASSERT_TRUE(waitFor(holdsItsFile)) << "the first run wrote no " << c.file;
        ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);
        const QByteArrayList held = TreeEntries(folder);
        second.start(program, c.args);
        const auto [secondStatus, secondWork] = finish(second);
        EXPECT_EQ(TreeEntries(folder), held) << "the second run changed the first's files";
        ASSERT_EQ(::kill(pid_t(first.processId()), SIGCONT), 0);
        const auto [firstStatus, firstWork] = finish(first);
        EXPECT_EQ(firstStatus, aloneStatus);
        EXPECT_EQ(firstWork.toStdString(), aloneWork.toStdString());
        EXPECT_EQ(secondStatus, aloneStatus);
        EXPECT_EQ(secondWork.toStdString(), aloneWork.toStdString());
        EXPECT_EQ(TreeEntries(folder), QByteArrayList()) << "the runs left files";
    }
#endif
}
