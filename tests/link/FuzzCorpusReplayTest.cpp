#include "../../fuzz/InterpreterFuzzTarget.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QDir corpus() {
    return QDir(QDir::cleanPath(QStringLiteral(KERNO_TEST_DATA "/../../fuzz/corpus/interpreter")));
}

InterpreterRun replay(const QString &name) {
    QFile f(corpus().filePath(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return RunInterpreterOnBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

} // namespace

// Every seed of the interpreter's fuzz corpus runs through the chain without a fault.
TEST(FuzzCorpus, InterpreterSeedsReplay) {
    const QStringList seeds = corpus().entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(seeds.isEmpty());
    for (const QString &name : seeds) {
        SCOPED_TRACE(name.toStdString());
        replay(name);
    }
}

// The seeds that reach the stored-file handlers get as far as their ends: information stored (8), result
// decoded (9), data complete (10); so the fuzzer starts from the deep paths, not only from their guards.
TEST(FuzzCorpus, StorageSeedsCompleteTheirTransfers) {
    struct Row {
        const char *seed;
        QList<int> data;
    };
    const Row rows[] = {
        {"complete_download", {8, 11, 11, 1, 11, 11, 10, 9, 1}},
        {"multi_file_download", {8, 11, 11, 11, 11, 10, 8, 11, 11, 11, 10, 9, 12}},
        {"running_data_transfer", {11, 1, 11, 11, 10}},
        {"running_result_transfer", {9, 9}},
        {"listing_then_information", {2, 8, 8, 11, 11, 11, 11, 10}},
    };
    for (const Row &row : rows) {
        const InterpreterRun run = replay(QString::fromLatin1(row.seed));
        EXPECT_EQ(run.Data, row.data) << row.seed;
        EXPECT_TRUE(run.Errors.isEmpty()) << row.seed;
    }
}
