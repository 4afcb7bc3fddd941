#pragma once

#include <QByteArray>
#include <QString>

// Current date and time as log lines start with it: the system's short date and long time,
// the date alone at exactly midnight.
QString LogTime();

// One line of a log file as its bytes: text in the ANSI code page, then CR LF. Every control character of the text
// is written as "\x" and two hex digits, so that the outside text a line carries (a title, a name, a path, the
// device's text) can neither end the line early, forge another, nor put a NUL into the file; other text, and
// characters outside ASCII, are written as they are.
QByteArray LogLineBytes(const QString &text);

// Appends text as one line (LogLineBytes) to the file, opening and closing it for each line: the whole line or
// nothing. False when it was not written, with the file and the cause in *error.
bool AppendLine(const QString &filePath, const QString &text, QString *error = nullptr);
