#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

// Every test executable gets a QApplication, so widgets, timers and the event loop work headless.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt asks for the runtime folder as the application starts and warns when there is none: a folder of
    // the run's own (mode 0700, as Qt wants it) keeps that warning out of every test's output.
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace();
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", runtime->path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
