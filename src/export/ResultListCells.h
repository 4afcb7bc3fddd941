#pragma once

#include "export/ExportValueTables.h"

#include <QByteArray>
#include <QString>
#include <array>

struct StorageFileRecord;

// The texts of one result-list export: header cells, configuration bytes and row cells of the 32 column
// kinds, for the text or the spreadsheet form. Pure functions of the measurement's record; a column kind
// outside 0..31, a threshold or percentage that does not fit its configuration byte and a spectrum sum
// beyond 16 bits raise RunTimeError (9, 6 and 6).

inline constexpr int ResultListKindCount = 32;

// The formats of the cells. The spreadsheet form always separates by ";" and writes its times as
// ISO time stamps.
struct ResultListFormat {
    bool Spreadsheet = false;
    QString ListSeparator = QStringLiteral(";");
    QString LevelDecimalMark = QStringLiteral(".");    // the regional one: levels
    QString DurationDecimalMark = QStringLiteral("."); // before the milliseconds of "Duration"
    QString ShortDateFormat = QStringLiteral("dd.MM.yyyy");
};

// The measurement's start: the corrected one when set (always a calendar time), else the device's,
// which is a calendar time when flagged so or from 2017 on.
struct ResultListStart {
    double Seconds = 0;
    bool Absolute = false;
};
ResultListStart ResultListStartOf(const StorageFileRecord &record);

// Per-band corrections of the Z, A and C columns (kinds 26..28) for a third-octave spectrum stored with
// the record's weighting; all zero in octave mode.
using ResultListCorrections = std::array<ExportValueTables::BandTable, 3>;
ResultListCorrections ResultListCorrectionsOf(const StorageFileRecord &record, const ExportValueTables &tables);

// The byte of a column kind in the configuration that a header was written under.
quint8 ResultListConfigurationByte(int kind, const StorageFileRecord &record);

// The header cells of a kind, joined by the list separator (the spectrum kinds give one per band).
QString ResultListHeaderText(int kind, const StorageFileRecord &record, const ExportValueTables &tables,
                             const QString &separator);

// The cells of a kind in the row, joined by the list separator; an empty cell where the result lacks
// the value.
QString ResultListCellText(int kind, const StorageFileRecord &record, const ResultListStart &start,
                           const ResultListCorrections &corrections, const ResultListFormat &format);
