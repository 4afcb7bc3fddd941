#pragma once

#include "link/StorageFiles.h"

#include <QString>
#include <map>
#include <optional>

// What the file information panel shows of one stored measurement. A field left empty (nullopt, or a row
// missing from a map) is not written, so the panel keeps what it showed.
struct FileInfoTexts {
    QString FileName;
    QString FileTime;
    QString FileSize;
    std::map<int, QString> Labels; // row k's label
    std::map<int, QString> Values; // row k's value; 32 overrange, 33 underrange
    std::optional<QString> Duration;
    std::optional<QString> CrcText;
    bool CrcError = false; // the CRC text in red, else in the button-text colour
    std::optional<QString> Synchronisation;
    bool BreakVisible = false;
    QString BreakTime;
};

// The rows of the panel that show a level, with their presence bit (the row number itself).
inline constexpr int FileInfoLevelRows[] = {2, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25, 26, 27};

// The panel's texts for a record. syncOff and syncOn name the synchronisation modes; decimalMark is the
// regional one.
FileInfoTexts BuildFileInfoTexts(const StorageFileRecord &file, const QString &syncOff, const QString &syncOn,
                                 const QString &decimalMark);

// "Size :" of the panel: bytes, kB or MB by FileSize \ 1000.
QString FileInfoSizeText(qint32 fileSize, const QString &decimalMark);
// "m:ss" below an hour, else "h:mm:ss".
QString FileInfoDurationText(qint32 seconds);
// Time above an LCpeak threshold in 1/256 s as "m:ss" of whole seconds.
QString PeakTimeText(qint32 ticks);
