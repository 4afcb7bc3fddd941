#pragma once

#include <QString>

// The user's folders as the program knows them on Linux. Paths use "/" and carry no trailing "/".
namespace Folders {

// The shell folder ids the program asks for.
constexpr long CSIDL_PERSONAL = 5;
constexpr long CSIDL_APPDATA = 26;

// 5: the XDG documents folder; 26: $XDG_DATA_HOME (~/.local/share when unset); any other id: "".
QString GetSpecialFolder(long folderId);

// GetSpecialFolder(26) + "/ORMEL/Kerno".
QString AppDataFolder();
// GetSpecialFolder(5).
QString DocumentsFolder();
// The system temporary folder (TMPDIR honoured; /tmp when it names no folder this user may make names in: missing,
// a file, read-only).
QString SystemTempFolder();
// Before the application object: a TMPDIR that SystemTempFolder does not take is set to the folder it takes, so that
// Qt's temporary files and its runtime folder (without XDG_RUNTIME_DIR, below TMPDIR) go where the program's own do.
void SettleTempEnvironment();
// The program's temporary folder of this user: SystemTempFolder() + "/ORMEL-Kerno-<user id>". A path only:
// PrivateTempFolder makes it ready for use.
QString TempFolder();
// Creates the missing levels of path, each with mode 0700 whatever the umask (as the XDG base directory rules
// ask of the user's data folders); levels that exist stay as they are. True when path is a folder at the end.
bool CreateOwnFolderPath(const QString &path);
// Creates the folder (mode 0700) when it is missing and checks it, without following a symbolic link: a
// folder of this user that no other user may enter, in a folder where no other user can rename or replace it
// (it and every folder above it belong to root or this user, and none lets others write into it unless it
// has the sticky bit; inside a user namespace that does not map the machine's users, also to the overflow user
// whom no one there can act as). False, with the reason in why, for anything else (and nothing is made where
// others may write).
bool MakePrivateFolder(const QString &path, QString *why = nullptr);
// TempFolder() made ready by MakePrivateFolder. When that folder cannot be used, another of this user alone:
// beside it ("<TempFolder()>-XXXXXX", one an earlier start left and that passes the check when there is one);
// where others may write into SystemTempFolder(), "$XDG_RUNTIME_DIR/ORMEL-Kerno-<user id>" instead, else
// AppDataFolder() + "/Temp" (each again with a folder beside it when it is blocked). "" when none could be
// had. problem tells what was in the way (empty when TempFolder() itself is used).
QString PrivateTempFolder(QString *problem = nullptr);

} // namespace Folders
