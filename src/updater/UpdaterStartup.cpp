#include "updater/UpdaterStartup.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "platform/Folders.h"

#include <optional>

namespace UpdaterStartup {

namespace {

// Only the variable of exactly this name, as Fieldbench reads it (not "logfiles", not LOGFILES_OLD).
std::optional<QString> logFilesEntry(const QStringList &environment) {
    for (const QString &entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq >= 0 && entry.left(eq) == QLatin1String("LOGFILES"))
            return entry.mid(eq + 1);
    }
    return std::nullopt;
}

} // namespace

QString LogFolder(const QStringList &environment, const QString &defaultFolder) {
    return logFilesEntry(environment).value_or(defaultFolder);
}

UpdaterSettings ParseCommandLine(const QStringList &arguments) {
    UpdaterSettings s;
    bool a = false, m = false, c = false;
    for (const QString &arg : arguments) {
        const QString name = arg.toLower();
        if (name == QLatin1String("-a")) {
            a = true;
        } else if (name == QLatin1String("-m")) {
            m = true;
        } else if (name == QLatin1String("-c")) {
            c = true;
        } else if (name.startsWith(QLatin1String("-s:"))) {
            QString path = arg.mid(3);
            if (path.startsWith(QLatin1Char('"'))) {
                const qsizetype close = path.indexOf(QLatin1Char('"'), 1);
                if (close < 0)
                    continue; // unclosed quote: no archive from the command line
                path = path.mid(1, close - 1);
            }
            s.CommandLineFirmwareFile = path;
            s.CommandLineFirmwareFileSet = true;
        } else if (name.startsWith(QLatin1String("-debuglevel:"))) {
            int level = 0;
            if (DebugLevelValue(arg.mid(12), level))
                s.DebugLevel = level;
            else if (s.BadDebugLevel.isEmpty())
                s.BadDebugLevel = arg;
        } else if (name == QLatin1String("-development")) {
            s.DevelopmentMode = true;
        }
    }
    if (a)
        s.StartMode = 0;
    if (m)
        s.StartMode = 1;
    if (c)
        s.StartMode = 2;
    return s;
}

bool Prepare(FlashdockContext &ctx, const QStringList &arguments, const QStringList &environment, QString *why) {
    ctx.AppDataFolder = Folders::AppDataFolder();
    ctx.DocumentsFolder = Folders::DocumentsFolder();
    // "LOGFILES=" with nothing after it leaves no log folder: the program runs without a log.
    if (const auto fromEnvironment = logFilesEntry(environment)) {
        ctx.LogFolder = *fromEnvironment;
    } else {
        ctx.LogFolder = ctx.AppDataFolder;
        Folders::CreateOwnFolderPath(ctx.LogFolder);
    }
    // As Fieldbench's: a folder of this user alone, never one another user made.
    QString tempProblem;
    ctx.TempFolder = Folders::PrivateTempFolder(&tempProblem);
    if (!tempProblem.isEmpty())
        ctx.WriteLog(LogTime() + QStringLiteral(": mMain.Main.Error: ") + tempProblem);
    ctx.Settings = ParseCommandLine(arguments);
    ctx.DebugLevel = ctx.Settings.DebugLevel;
    // A level the program cannot keep is an overflow, which ends the start.
    if (!ctx.Settings.BadDebugLevel.isEmpty()) {
        ctx.WriteLog(LogTime() + QStringLiteral(": mMain.Main.Error: 6"));
        if (why)
            *why = QStringLiteral("The Flashdock cannot start: %1 (error 6).")
                       .arg(DebugLevelOutOfRange(ctx.Settings.BadDebugLevel));
        return false;
    }
    return true;
}

} // namespace UpdaterStartup
