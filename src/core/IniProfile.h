#pragma once

#include <QByteArray>
#include <QString>

// INI profile files with the semantics of the Windows profile functions, one key of one section at a
// time. Texts are bytes as they stand in the file; callers convert (the sidecar uses Windows-1252).
// Section and key names match without regard to ASCII letter case; the first match counts.

// The key's value, trimmed of blanks and tabs, enclosing quotes (both " or both ') stripped and cut to
// 249 bytes; defaultValue when the file, the section or the key is missing.
QByteArray ReadProfileString(const QString &fileName, const QByteArray &section, const QByteArray &key,
                             const QByteArray &defaultValue = QByteArray());

// The same over a profile text in memory (such as the head of a file that goes on with other data).
QByteArray ReadProfileStringFrom(const QByteArray &data, const QByteArray &section, const QByteArray &key,
                                 const QByteArray &defaultValue = QByteArray());

// Replaces the key's value in place, or adds the key at the end of its section, or the section at the
// end of the file, or creates the file ("[Section]" and "Key=Value" lines, CR LF). Every other line stays
// as it is. False when the file could not be read or written; the file is then unchanged.
bool WriteProfileString(const QString &fileName, const QByteArray &section, const QByteArray &key,
                        const QByteArray &value);

// The same over a profile text in memory, so a file of several keys is written (and synced) once.
void WriteProfileStringTo(QByteArray &data, const QByteArray &section, const QByteArray &key, const QByteArray &value);
