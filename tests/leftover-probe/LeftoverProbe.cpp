// A test executable on the shared test main whose one test leaves files in the temporary folder as a test did
// before its cleanup was mended: a name in Windows-1252 bytes, which Qt's removal of its folder cannot spell, and,
// when asked, a plain one. test_platform runs it to see the main's check fail the run.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

TEST(LeftoverProbe, LeavesWhatItIsToldTo) {
    const QByteArray what = qgetenv("KERNO_LEFTOVER");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArrayList names;
    if (what == "code-page")
        names << "Pr\xfc"
                 "fung.csv";
    if (what == "plain") {
        dir.setAutoRemove(false);
        names << "plain.csv";
    }
    for (const QByteArray &name : names) {
        FILE *f = std::fopen((QFile::encodeName(dir.path()) + '/' + name).constData(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
}
