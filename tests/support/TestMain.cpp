#include "platform/Folders.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Every test executable gets a QApplication, so widgets, timers and the event loop work headless.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
        result = RUN_ALL_TESTS();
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
