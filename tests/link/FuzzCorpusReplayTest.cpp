#include "../../fuzz/InterpreterFuzzTarget.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// Every seed of the interpreter's fuzz corpus runs through the chain without a fault.
TEST(FuzzCorpus, InterpreterSeedsReplay) {
    QDir dir(QDir::cleanPath(QStringLiteral(KERNO_TEST_DATA "/../../fuzz/corpus/interpreter")));
    const QStringList seeds = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(seeds.isEmpty());
    for (const QString &name : seeds) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        RunInterpreterOnBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
}
