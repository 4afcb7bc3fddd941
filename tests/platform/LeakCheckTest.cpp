#include "support/OwnDisplay.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <optional>
#include <gtest/gtest.h>

// The leak suppressions compiled into the sanitizer build's programs hide only what system libraries leak: a leak of
// our own code is reported also when the event loop runs it (a timer's slot, a button's handler), where every stack
// passes through Qt's libraries. The probe is built and linked as the programs are; it is started as a user starts
// a program, without the sanitizer options of a test run, offscreen and on an X display.
TEST(LeakCheck, OwnLeakIsReportedWhereverItRuns) {
#ifndef KERNO_LEAK_PROBE
    GTEST_SKIP() << "built without the sanitizers";
#else
    std::optional<OwnDisplay> display;
    if (OwnDisplay::available()) {
        display.emplace();
        ASSERT_TRUE(display->ready()) << display->errors().toStdString();
    }
    for (const bool onDisplay : {false, true}) {
        if (onDisplay && !display)
            continue; // no Xvfb here (scripts/install-deps installs it)
        for (const char *where : {"none", "main", "timer", "clicked"}) {
            SCOPED_TRACE(std::string(where) + (onDisplay ? " on a display" : " offscreen"));
            QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
            for (const char *name : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
                pe.remove(QString::fromLatin1(name));
            if (onDisplay)
                display->use(pe);
            else
                pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            QProcess probe;
            probe.setProcessEnvironment(pe);
            probe.start(QStringLiteral(KERNO_LEAK_PROBE), {QString::fromLatin1(where)});
            ASSERT_TRUE(probe.waitForFinished(EventWaitMs));
            const std::string errors = probe.readAllStandardError().toStdString();
            ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
            if (std::string(where) == "none") {
                EXPECT_EQ(probe.exitCode(), 0) << errors;
                EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
            } else {
                EXPECT_NE(probe.exitCode(), 0) << errors;
                EXPECT_NE(errors.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << errors;
                EXPECT_NE(errors.find("Direct leak of 4096 byte(s) in 1 object(s)"), std::string::npos) << errors;
                EXPECT_NE(errors.find("leakFourKiB"), std::string::npos) << errors;
            }
        }
    }
#endif
}
