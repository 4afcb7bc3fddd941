#pragma once

#include "updater/UpdaterRecords.h"

#include <QByteArray>
#include <QString>

// The firmware information block, section "Info": the .info file beside a .dat archive, or the head of a
// .sfw archive before its first "[Data]" line.
namespace FirmwareInfoFile {

// The profile text of the file: of a .sfw (or any file holding a "[Data]" line) only what precedes the
// first such line. Empty when the file cannot be read or exceeds the size any archive may have.
QByteArray ReadHead(const QString &path);

// A version "major.minor" as major x 100 + minor; false without a point or outside 16 bits.
bool VersionNumber(const QByteArray &text, qint16 &number);

} // namespace FirmwareInfoFile

// Reads the block at infoPath into info. True when its ContentVerification equals the MD5 of preset and
// the found values in key order; info then holds the values, else it is left at its defaults.
bool ReadInfoFile(const QString &infoPath, const QByteArray &preset, FirmwareInfoRecord &info);
// The same over a block's text in memory.
bool ReadInfoBlock(const QByteArray &block, const QByteArray &preset, FirmwareInfoRecord &info);
