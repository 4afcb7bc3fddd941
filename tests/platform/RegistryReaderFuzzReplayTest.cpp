#include "../../fuzz/RegistryReaderFuzzTarget.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Every seed of the settings reader's fuzz corpus builds a file whose good values are each read under their own
// key or not at all, and all of them where their key's header is whole.
TEST(FuzzCorpus, RegistryReaderSeedsReplay) {
    const QDir corpus(QDir::cleanPath(QStringLiteral(KERNO_TEST_DATA "/../../fuzz/corpus/registry_reader")));
    const QStringList seeds = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(seeds.isEmpty());
    for (const QString &name : seeds) {
        SCOPED_TRACE(name.toStdString());
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(CheckRegistryReaderOnBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()))
                      .toStdString(),
                  "");
    }
}
