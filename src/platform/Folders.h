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
// The system temporary folder (TMPDIR honoured) + "/ORMEL/Kerno".
QString TempFolder();

} // namespace Folders
