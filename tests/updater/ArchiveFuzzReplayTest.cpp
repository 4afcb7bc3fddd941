/*
 * Runs the stored fuzz corpus through the fuzz targets' functions as an ordinary test. seeds()
 * lists a corpus in name order and seed() reads one of its files. The test then compares the
 * results with what is expected of the named seeds.
 */
#include "../../fuzz/ArchiveFuzzTargets.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray seed(const QString &corpus, const QString &name) {
    QFile f(QDir::cleanPath(QStringLiteral(KERNO_TEST_DATA "/../../fuzz/corpus/") + corpus + "/" + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList seeds(const QString &corpus) {
    return QDir(QDir::cleanPath(QStringLiteral(KERNO_TEST_DATA "/../../fuzz/corpus/") + corpus))
        .entryList(QDir::Files, QDir::Name);
}

} // namespace

// Every seed runs without a fault; the whole archives get through to their firmware's blocks, the broken
// ones stop at their break.
TEST(FuzzCorpus, ArchiveAndSRecordSeedsReplay) {
    const std::map<QString, bool> deep = {
        {"sfw-2144-slot", true}, {"sfw-2145", true}, {"sfw-cut", false}, {"sfw-record129", false}};
    // An empty list, as a wrong path gives, would let the loop pass without running anything.
    ASSERT_FALSE(seeds("archive").isEmpty());
    for (const QString &name : seeds("archive")) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray b = seed("archive", name);
        const bool loaded = RunArchiveOnBytes(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()));
        // A seed without an entry in the map has only to run through; its result is not judged.
        if (deep.count(name)) {
            EXPECT_EQ(loaded, deep.at(name));
        }
    }
    ASSERT_FALSE(seeds("srecord").isEmpty());
    for (const QString &name : seeds("srecord")) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray b = seed("srecord", name);
        const bool ok = RunSRecordsOnBytes(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size()));
        // Here each seed is judged: a new one must be refused unless its name is added.
        EXPECT_EQ(ok, name == "s2-split" || name == "s3-sector");
    }
}
