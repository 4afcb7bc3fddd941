#pragma once

#include "export/ExportSettings.h"

#include <QDateTime>
#include <QString>

struct StorageFileRecord;

// The prefix of an export file's title: start time, device serial and measurement number as the
// additions ask, joined by "_" and ended by "_"; empty when none is asked for.
QString BuildFileNameAdditions(const StorageFileRecord &record, qint32 deviceSerialNumber,
                               const FileNameAdditions &additions);

// Why an export target's title is no file name inside its folder: empty when it is one. The folder is chosen
// apart from the title, so a title with a folder part (a "/", "." or "..") would put the file elsewhere.
QString ExportTitleFault(const QString &title);

// Why folder is no folder an export target may be kept in or written into: empty when it is one. The rule of every
// stored folder (StoredFolderFault).
QString ExportFolderFault(const QString &folder);
// How a folder the program does not take for its files is told, wherever it is refused (a dialog's OK, an export):
// what names it, the folder as the user gave it, why, and choose: where another is chosen.
QString FolderNotTaken(const QString &what, const QString &folder, const QString &why, const QString &choose);
// The message by which a dialog refuses folder, named as what (the dialog's own name for it), when ExportFolderFault
// finds one; empty when the folder is taken. select: the dialog's button that chooses a folder.
QString ExportFolderRefusal(const QString &what, const QString &folder, const QString &select);

// A spreadsheet cell's date and time: "YYYY-MM-DDThh:mm:ss" and the fraction's three decimals after a
// "."; the spreadsheet reads no other mark. A fraction that rounds to 1 gives ".000" and no carry.
QString FormatIsoTimeStamp(const QDateTime &dateTime, double fraction);

// A time span as a spreadsheet cell: a Number of days, the seconds and milliseconds the fraction of a day, in the
// fewest digits that read back as the same value. Shown through a time format ("[h]:mm:ss.000"), a Number reads the
// same in every spreadsheet program, where a DateTime of 1899-12-31 is day 0 in one and day 1 in another.
// PutElapsedDays writes at most ElapsedDaysRoom bytes at p and returns their end.
constexpr size_t ElapsedDaysRoom = 48;
char *PutElapsedDays(char *p, qint64 seconds, int milliseconds);
// With a fraction of a second, its milliseconds as FormatIsoTimeStamp rounds them.
QString FormatElapsedDays(qint64 seconds, double fraction);
