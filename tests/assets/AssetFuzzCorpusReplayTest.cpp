/*
 * Feeds each stored seed file to the fuzz entry function for its folder; no result is compared, so
 * a seed passes when the call returns without a fault.
 */
#include "../../fuzz/AssetFuzzTargets.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Every seed of the asset fuzz corpora runs through its reader and conversion without a fault.
TEST(AssetFuzzCorpus, SeedsReplay) {
    const struct {
        const char *folder;
        void (*run)(const uint8_t *, size_t);
    } corpora[] = {{"bitmap", RunBitmapSlot}, {"font", RunFontSlot}, {"wave", RunWaveSlot}};
    for (const auto &corpus : corpora) {
        QDir dir(QDir::cleanPath(QStringLiteral(KERNO_TEST_DATA "/../../fuzz/corpus/") + QLatin1String(corpus.folder)));
        const QStringList seeds = dir.entryList(QDir::Files, QDir::Name);
        // A missing folder also lists as empty, so a wrong path fails here instead of passing with
        // nothing run.
        ASSERT_FALSE(seeds.isEmpty()) << corpus.folder;
        for (const QString &name : seeds) {
            // Adds the folder and seed name to a failure reported inside this pass, such as a file
            // that cannot be opened.
            SCOPED_TRACE(QStringLiteral("%1/%2").arg(QLatin1String(corpus.folder), name).toStdString());
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            corpus.run(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        }
    }
}
