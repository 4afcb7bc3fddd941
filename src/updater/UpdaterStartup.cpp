#include "updater/UpdaterStartup.h"

#include "core/Helpers.h"
#include "core/Log.h"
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

int LeadingNumber(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    const auto digit = [&](qsizetype k) { return k < text.size() && text[k].isDigit() && text[k].unicode() < 128; };
    qsizetype digits = 0;
    for (; digit(i); ++i)
        ++digits;
    if (i < text.size() && text[i] == QLatin1Char('.'))
        for (++i; digit(i); ++i)
            ++digits;
    if (digits == 0)
        return 0;
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    if (!ok)
        return 0;
    const double rounded = RoundHalfEven(value);
    if (rounded < -32768.0 || rounded > 32767.0)
        return 0;
    return int(rounded);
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
            s.DebugLevel = LeadingNumber(arg.mid(12));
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

void Prepare(FlashdockContext &ctx, const QStringList &arguments, const QStringList &environment) {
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
}

} // namespace UpdaterStartup
