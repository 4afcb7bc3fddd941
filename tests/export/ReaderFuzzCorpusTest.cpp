#include "../../fuzz/MeasurementReaderFuzzTarget.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QDir readerCorpus() {
    return QDir(QDir::cleanPath(QStringLiteral(KERNO_TEST_DATA "/../../fuzz/corpus/measurement_data")));
}

} // namespace

// Every seed of the reader's fuzz corpus reads without a fault and within its memory bound; the seeds
// that are whole files read to their end, so the fuzzer starts from the deep paths.
TEST(FuzzCorpus, MeasurementReaderSeedsReplay) {
    const QStringList seeds = readerCorpus().entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(seeds.isEmpty());
    const QStringList failing = {QStringLiteral("connection_overflow"), QStringLiteral("cut_off_record"),
                                 QStringLiteral("no_stored_channel"), QStringLiteral("band_delta_overflow")};
    for (const QString &name : seeds) {
        SCOPED_TRACE(name.toStdString());
        QFile f(readerCorpus().filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const MeasurementReaderRun run =
            RunMeasurementReaderOnBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        EXPECT_EQ(run.Result, failing.contains(name) ? 0 : 1);
    }
}
