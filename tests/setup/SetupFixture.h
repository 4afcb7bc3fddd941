/*
 * Common ground for the setup tests: a view that records calls instead of drawing, a fixture with
 * a temporary home, and printers that make failed comparisons readable. The fixture points an
 * application context at its own folders and message box recorder, so code run with that context
 * leaves files and log lines that the helpers can read back.
 */
#pragma once

#include "link/AppContext.h"
#include "setup/SetupView.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

// Records what the setup logic asks of the main window.
class RecordingSetupView : public SetupView {
public:
    // One entry per call, in call order and with the argument in the text, such as "show 2", so a
    // test can compare a whole sequence at once.
    QStringList calls;
    void ClearStoredSetups() override { calls << QStringLiteral("clear"); }
    void AddStoredSetup(const QString &caption) override { calls << QStringLiteral("add ") + caption; }
    void SetStoredSetupsListIndex(int index) override { calls << QStringLiteral("index %1").arg(index); }
    void ShowDisplaySetup() override { calls << QStringLiteral("showDisplay"); }
    void ShowSetup(int n) override { calls << QStringLiteral("show %1").arg(n); }
    void ShowSetupName(int n) override { calls << QStringLiteral("name %1").arg(n); }
    void EnableSetupCommands() override { calls << QStringLiteral("enable"); }
};

// A temporary home with a log folder, a documents folder and recorded message boxes.
class SetupFixture : public ::testing::Test {
protected:
    // Only sets the paths; no folder is created here. The log goes to the root of the temporary
    // home, where logLines looks for it.
    SetupFixture()
    {
        ctx.DocumentsFolder = env.path() + QStringLiteral("/docs");
        ctx.AppDataFolder = env.path() + QStringLiteral("/data");
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        ctx.DebugLevel = 1;
    }

    QString path(const QString &rel) const { return env.path() + QLatin1Char('/') + rel; }

    // A file that cannot be opened reads as empty, so a missing file and an empty one look the
    // same.
    static QByteArray readFile(const QString &p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A failed ASSERT leaves only this helper and the calling test runs on. The file is closed on
    // return, so the bytes can then be read back.
    static void writeFile(const QString &p, const QByteArray &bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QStringList logLines() const
    {
        return QString::fromLatin1(readFile(path(QStringLiteral("M214_Kerno.log"))))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Compares only the end of each line, so whatever the log puts before the message does not
    // matter.
    bool logHas(const QString &tail) const
    {
        for (const QString &line : logLines())
            if (line.endsWith(tail))
                return true;
        return false;
    }

    // Members are destroyed in reverse order: the context goes before the prompts it points to,
    // and the temporary home goes last.
    TempEnv env;
    TestPrompts prompts;
    AppContext ctx;
};

#include "records/DeviceSetupRecord.h"

#include <ostream>

// GoogleTest finds PrintTo by argument type. The quotes make empty texts and outer spaces visible.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Readable failure output for setup records.
inline void PrintTo(const DeviceSetupRecord &r, std::ostream *os)
{
    auto list = [os](const char *name, const auto &a) {
        *os << ' ' << name << '[';
        for (auto v : a)
            *os << v << ',';
        *os << ']';
    };
    *os << "{" << r.SourcePath.toStdString() << " name=" << r.SetupName.toStdString() << " changed=" << r.Changed
        << " fromDevice=" << r.FromDevice << " display=" << std::hex << r.DisplayMask << " live=" << r.LiveValueMask
        << std::dec;
    // The masks above are printed in hex, which sticks to a stream; without the return to decimal
    // a threshold of 125 would appear as 7d.
    list("storage", r.StorageCode);
    list("display", r.DisplayCode);
    list("print", r.PrintCode);
    list("peak", r.PeakThreshold);
    list("lafn", r.LAFnPercent);
    *os << " lae=" << r.LAEWeighting << " third=" << r.ThirdOctave << " octDisp=" << r.OctaveDisplayWeight
        << " octStor=" << r.OctaveStorageWeight << " sync=" << r.Synchronisation << "}";
}
