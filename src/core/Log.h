#pragma once

#include <QString>

// Current date and time as log lines start with it: the system's short date and long time,
// the date alone at exactly midnight.
QString LogTime();

// Appends text and CR LF to the file, opening and closing it for each line: the whole line or nothing. False when
// it was not written, with the file and the cause in *error.
bool AppendLine(const QString &filePath, const QString &text, QString *error = nullptr);
