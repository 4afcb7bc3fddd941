#pragma once

#include "updater/FlashdockContext.h"

#include <QString>
#include <QStringList>

// The start routine's pieces that need no window: the log folder from the environment and the settings
// from the command line.
namespace UpdaterStartup {

// The value of the entry named exactly "LOGFILES" ("NAME=value" entries), else defaultFolder. An empty
// value stays empty: the program then writes no log.
QString LogFolder(const QStringList &environment, const QString &defaultFolder);

// The switches, one argument each: "-a", "-m", "-c" (placement mode; "-c" wins over "-m", "-m" over
// "-a"), "-s:" with a path (one pair of enclosing double quotes removed; an unclosed quote drops the
// switch), "-DEBUGLEVEL:" with a number (0 when there is none; one outside 16 bits is kept in BadDebugLevel),
// "-DEVELOPMENT". Names match without
// regard to case, values stay as given; anything else is ignored.
UpdaterSettings ParseCommandLine(const QStringList &arguments);

// Main's first steps on the context: log folder, temporary folder, settings. The log folder defaults to
// the application data folder (an installed program's folder is not writable), created when missing; the
// temporary folder is one of this user alone (Folders::PrivateTempFolder), a problem with it is logged.
// False when the start cannot go on (a debug level outside 16 bits): logged, and why says it for the user.
bool Prepare(FlashdockContext &ctx, const QStringList &arguments, const QStringList &environment,
             QString *why = nullptr);

} // namespace UpdaterStartup
