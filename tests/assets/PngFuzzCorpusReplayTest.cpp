/*
 * Reads each stored seed file and passes its bytes to the matching fuzz entry point, so known
 * inputs run as an ordinary test.
 */
#include "../../fuzz/PngFuzzTargets.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Every seed of the PNG reader's and the inflate's fuzz corpora runs through its harness without a fault.
TEST(PngFuzzCorpus, SeedsReplay)
{
    const struct {
        const char *Folder;
        void (*Run)(const uint8_t *, size_t);
    } corpora[] = {{"png_reader", RunPngReader}, {"png_inflate", RunPngInflate}};
    for (const auto &corpus : corpora) {
        QDir dir(QDir::cleanPath(QStringLiteral(KERNO_TEST_DATA "/../../fuzz/corpus/") + QLatin1String(corpus.Folder)));
        const QStringList seeds = dir.entryList(QDir::Files, QDir::Name);
        // Without this, a wrong path or an empty folder would pass with nothing run.
        ASSERT_FALSE(seeds.isEmpty()) << corpus.Folder;
        for (const QString &name : seeds) {
            SCOPED_TRACE(QStringLiteral("%1/%2").arg(QLatin1String(corpus.Folder), name).toStdString());
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // Nothing is compared: a seed passes when the call returns.
            corpus.Run(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        }
    }
}
