#include "platform/Folders.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// KERNO_TEST_LOCALE names a comma-decimal locale the run is to take as a user's desktop gives it: LANG, which Qt's
// start hands to the C library and to the system locale. The messages stay in English, the language of the texts the
// tests compare. A locale that is not installed would leave the run in the C locale unseen, so it fails the run
// instead, and so does one that writes no decimal comma.
bool takeTestLocale() {
    const QByteArray name = qgetenv("KERNO_TEST_LOCALE");
    if (name.isEmpty())
        return true;
    if (!std::setlocale(LC_ALL, name.constData())) {
        std::fprintf(stderr,
                     "the locale %s (KERNO_TEST_LOCALE) is not installed: scripts/install-deps generates it (the "
                     "locales package, the locale enabled in /etc/locale.gen, then locale-gen)\n",
                     name.constData());
        return false;
    }
    const std::string mark = std::localeconv()->decimal_point;
    std::setlocale(LC_ALL, "C");
    if (mark != ",") {
        std::fprintf(stderr, "the locale %s (KERNO_TEST_LOCALE) writes \"%s\" as its decimal mark, not a comma\n",
                     name.constData(), mark.c_str());
        return false;
    }
    for (const char *category : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_PAPER",
                                 "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
        qunsetenv(category);
    qputenv("LANG", name);
    qputenv("LC_MESSAGES", "C");
    return true;
}

// After Qt's start: both the C library and Qt's system locale write the comma.
bool testLocaleTaken() {
    const QByteArray name = qgetenv("KERNO_TEST_LOCALE");
    if (name.isEmpty())
        return true;
    const std::string mark = std::localeconv()->decimal_point;
    if (mark == "," && QLocale::system().decimalPoint() == QLatin1String(","))
        return true;
    std::fprintf(stderr, "the run did not take the locale %s: the C library writes \"%s\", Qt \"%s\"\n",
                 name.constData(), mark.c_str(), qPrintable(QLocale::system().decimalPoint()));
    return false;
}

} // namespace

// Every test executable gets a QApplication, so widgets, timers and the event loop work headless.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!takeTestLocale())
        return 1;
    // The run gets a folder of its own in the temporary folder, and TMPDIR points into it: what a test leaves there
    // is seen at the end, whatever other runs at the same time put beside it, and fails the run.
    // The system's temporary folder as the program takes it: a TMPDIR naming no folder means /tmp, not "/".
    const QByteArray system = QFile::encodeName(Folders::SystemTempFolder());
    QByteArray run = system + "/kerno-test-XXXXXX";
    if (!::mkdtemp(run.data())) {
        std::fprintf(stderr, "cannot make the run's folder in %s: %s\n", system.constData(), std::strerror(errno));
        return 1;
    }
    // Open as the system's temporary folder is: a test that runs a child as another user reaches its folders there.
    const QByteArray tmp = run + "/tmp";
    if (::chmod(run.constData(), 0711) != 0 || ::mkdir(tmp.constData(), 0700) != 0 ||
        ::chmod(tmp.constData(), 01777) != 0) {
        std::fprintf(stderr, "cannot make the run's folder %s: %s\n", tmp.constData(), std::strerror(errno));
        RemoveTreeByBytes(run);
        return 1;
    }
    qputenv("TMPDIR", tmp);
    // Qt asks for the runtime folder as the application starts and warns when there is none: a folder of
    // the run's own (mode 0700, as Qt wants it) keeps that warning out of every test's output.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = run + "/runtime";
        if (::mkdir(runtime.constData(), 0700) == 0)
            qputenv("XDG_RUNTIME_DIR", runtime);
    }
    // Qt keeps its own settings (a file dialog's last folder) where the XDG folders pointed at their first use, a
    // test's home that may be gone when they are written again: they go into the run's folder instead.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QFile::decodeName(run + "/qt-settings"));
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = testLocaleTaken() ? RUN_ALL_TESTS() : 1;
    }
    const QByteArrayList left = TreeEntries(tmp);
    if (!left.isEmpty()) {
        std::fprintf(stderr, "The tests left %lld entries in the temporary folder %s:\n", qlonglong(left.size()),
                     tmp.constData());
        for (const QByteArray &name : left)
            std::fprintf(stderr, "  %s\n", EscapedName(name).constData());
        result = result ? result : 1;
    }
    if (!RemoveTreeByBytes(run)) {
        std::fprintf(stderr, "cannot remove the run's folder %s\n", run.constData());
        result = result ? result : 1;
    }
    return result;
}
