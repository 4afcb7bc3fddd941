#pragma once

#include <QString>

// Who the program is, as its version resource says.
namespace ProgramInfo {

inline constexpr const char *Title = "Fieldbench";
inline constexpr const char *CompanyName = "ORMEL Feldtronik GmbH";
inline constexpr int Major = 1;
inline constexpr int Minor = 4;
inline constexpr int Revision = 4;
inline constexpr const char *Comments = "";

// "1.4.4": major.minor.revision, as the export settings store it with their layout.
inline QString VersionNumber() {
    return QStringLiteral("%1.%2.%3").arg(Major).arg(Minor).arg(Revision);
}

// "Version 1.4.4": the numbers written plainly.
inline QString VersionText() {
    return QStringLiteral("Version %1.%2.%3").arg(Major).arg(Minor).arg(Revision);
}

} // namespace ProgramInfo
