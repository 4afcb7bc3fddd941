#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

// A test that leaves anything in the temporary folder fails its run, which names what was left (a name of another
// code page by its bytes), and the run's own folder goes all the same; a run that leaves nothing passes.
TEST(TestMain, ARunThatLeavesFilesInTheTemporaryFolderFails) {
    struct Case {
        const char *leftover;
        int status;
        const char *named;
    };
    const Case cases[] = {
        {"none", 0, nullptr},
        {"code-page", 1, "Pr\\xfcfung.csv"},
        {"plain", 1, "/plain.csv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leftover);
        TempDir tmp;
        ASSERT_TRUE(tmp.isValid());
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("TMPDIR"), tmp.path());
        pe.insert(QStringLiteral("KERNO_LEFTOVER"), QString::fromLatin1(c.leftover));
        QProcess probe;
        probe.setProcessEnvironment(pe);
        probe.start(QStringLiteral(KERNO_LEFTOVER_PROBE), QStringList());
        ASSERT_TRUE(probe.waitForFinished(EventWaitMs));
        const std::string errors = probe.readAllStandardError().toStdString();
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(probe.exitCode(), c.status) << errors;
        if (c.named) {
            EXPECT_NE(errors.find("left 2 entries in the temporary folder"), std::string::npos) << errors;
            EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors.find("temporary folder"), std::string::npos) << errors;
        }
        EXPECT_EQ(TreeEntries(QFile::encodeName(tmp.path())), QByteArrayList()) << "the run's folder is gone";
    }
}

// A TMPDIR that names no folder put the run's folder at the root ("/kerno-test-XXXXXX"): the run is refused as a
// user and writes into "/" as root; one that names a file refused the run. It goes to /tmp, where the program's own
// temporary files go then, and is gone at the end.
TEST(TestMain, TemporaryFolderThatIsNoFolderMeansTheSystemOne) {
    for (const char *name : {"/gone", "/file"}) {
        SCOPED_TRACE(name);
        TempDir tmp;
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QFile(tmp.path() + "/file").open(QIODevice::WriteOnly));
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("TMPDIR"), tmp.path() + QLatin1String(name));
        pe.insert(QStringLiteral("KERNO_LEFTOVER"), QStringLiteral("plain")); // the check names the run's folder
        QProcess probe;
        probe.setProcessEnvironment(pe);
        probe.start(QStringLiteral(KERNO_LEFTOVER_PROBE), QStringList());
        ASSERT_TRUE(probe.waitForFinished(EventWaitMs));
        const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(probe.exitCode(), 1) << errors.toStdString();
        const QRegularExpressionMatch folder =
            QRegularExpression(QStringLiteral("in the temporary folder (\\S+):\n")).match(errors);
        ASSERT_TRUE(folder.hasMatch()) << errors.toStdString();
        const QString run = folder.captured(1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A/tmp/kerno-test-[^/]{6}/tmp\\z")).match(run).hasMatch())
            << run.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(run).path())) << "the run's folder is gone";
        EXPECT_EQ(TreeEntries(QFile::encodeName(tmp.path())), QByteArrayList{"file"});
    }
}

// A run asked to take a comma locale takes it, or fails and says why: a locale that is not installed names the way to
// get it, and one with a decimal point is no comma locale; neither runs a test in the C locale unseen.
TEST(TestMain, ARunTakesItsCommaLocaleOrFails) {
    struct Case {
        const char *locale;
        int status;
        const char *told;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 0, nullptr},
        {"xx_XX.UTF-8", 1, "the locale xx_XX.UTF-8 (KERNO_TEST_LOCALE) is not installed: scripts/install-deps"},
        {"C.UTF-8", 1, "the locale C.UTF-8 (KERNO_TEST_LOCALE) writes \".\" as its decimal mark, not a comma"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("KERNO_TEST_LOCALE"), QString::fromLatin1(c.locale));
        pe.insert(QStringLiteral("KERNO_LEFTOVER"), QStringLiteral("none"));
        QProcess probe;
        probe.setProcessEnvironment(pe);
        probe.start(QStringLiteral(KERNO_LEFTOVER_PROBE), QStringList());
        ASSERT_TRUE(probe.waitForFinished(EventWaitMs));
        const std::string errors = probe.readAllStandardError().toStdString();
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(probe.exitCode(), c.status) << errors;
        if (c.told)
            EXPECT_NE(errors.find(c.told), std::string::npos) << errors;
        else
            EXPECT_EQ(errors, std::string());
    }
}
