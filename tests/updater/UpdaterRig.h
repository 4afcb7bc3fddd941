/*
 * Test doubles for driving the updater's sequencing without a device or a real window. Steps and
 * window calls are written down as text in call order, and step results are scripted beforehand by
 * that same text. A separate fixture ties a context to a temporary folder and to scripted prompts,
 * so a test can read back the log and the questions asked.
 */
#pragma once

#include "updater/FlashdockContext.h"
#include "updater/JobSequencer.h"
#include "updater/UpdaterSteps.h"

#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QFile>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>

// Step functions that record each call and answer from a queue per function (1 when it runs dry).
class RecordingSteps : public UpdaterSteps {
public:
    QStringList calls;
    std::map<QString, std::deque<int>> results;
    std::function<void()> during; // runs inside every step, as a nested event loop would

    int ResetDevice() override { return step(QStringLiteral("ResetDevice")); }
    int DownloadImageIndex() override { return step(QStringLiteral("DownloadImageIndex")); }
    int PlaceImages(int argument) override { return step(QStringLiteral("PlaceImages %1").arg(argument)); }
    int UploadFirmware(int mode) override { return step(QStringLiteral("UploadFirmware %1").arg(mode)); }
    int LoadFirmwareFromFile(int argument) override
    {
        return step(QStringLiteral("LoadFirmwareFromFile %1").arg(argument));
    }

    // The key is the recorded text, argument included: after queue("UploadFirmware 2", {0, 3})
    // that call returns 0, then 3, then 1, while "UploadFirmware 1" still returns 1. Repeated
    // calls append.
    void queue(const QString &call, std::initializer_list<int> values)
    {
        for (int v : values)
            results[call].push_back(v);
    }

private:
    int step(const QString &call)
    {
        calls.append(call);
        if (during)
            during();
        // Looked up only after the hook has run, so the hook can still queue the answer for the
        // call in progress.
        auto &q = results[call];
        if (q.empty())
            return 1;
        const int r = q.front();
        q.pop_front();
        return r;
    }
};

// Keeps its own list, so the order of window calls relative to step calls is not recorded.
class RecordingWindow : public SequencerWindow {
public:
    QStringList calls;
    void DisableUploadButtons() override { calls.append(QStringLiteral("DisableUploadButtons")); }
    void UnloadOtherForms() override { calls.append(QStringLiteral("UnloadOtherForms")); }
    void UnloadWindow() override { calls.append(QStringLiteral("UnloadWindow")); }
    void CloseOtherWindows() override { calls.append(QStringLiteral("CloseOtherWindows")); }
};

// A context whose log lands in the test's own folder.
struct UpdaterContext {
    TempEnv env;
    TestPrompts prompts;
    // Declared after prompts, so it is destroyed first and its pointer to them never dangles.
    FlashdockContext ctx;
    UpdaterContext()
    {
        ctx.LogFolder = env.path();
        ctx.ProgramFolder = env.path() + QStringLiteral("/bin/Flashdock");
        ctx.prompts = &prompts;
    }
    // A log that cannot be opened gives an empty string, just as an empty log does.
    QString log() const
    {
        QFile f(ctx.LogFolder + QStringLiteral("/M214_Flashdock.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    QStringList questions() const
    {
        QStringList out;
        for (const auto &q : prompts.asked)
            out.append(q.prompt);
        return out;
    }
};
