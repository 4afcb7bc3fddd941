#pragma once

#include "core/WithheldValues.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Test tooling: builds firmware archives (.sfw, or .dat with .info) for the simulated meters, with the
// withheld values of the settings, and says what a loader must make of them. Written from the archive
// format's description, not from Flashdock's loader.
namespace ArchiveMaker {

struct Slot {
    int Index = 0;
    QByteArray Content;
    quint16 Flags = 0;
    quint32 FixedOffset = 0;
    quint8 SlotType = 0;
    quint8 Format = 0;
};

// Ways to break an archive on request.
enum class Break {
    None,
    WrongContentVerification,
    MissingContentVerification,
    VersionGate,    // RequiredUpdater 9.99
    DataLineLfOnly, // "[Data]" ended by LF alone
    WrongMd5,
    CutAfterDigest,       // the data lose their tail after the MD5 was taken
    CutBeforeDigest,      // the data lose their tail before: the directory points beyond them
    OtherVariantId,       // DeviceID of another variant
    OneSlotTooMany,       // the directory counts one slot more than the device has
    Record129Bytes,       // one record with 129 data bytes
    RecordOutsideFlash,   // one record above the flash
    WrongRecordChecksum,  // one record with a wrong checksum
    RecordLengthMismatch, // one record whose count does not fit its length
    LfOnlyLines,          // S-records ended by LF alone
    BlockCountOverflow,   // 65,536 one-byte records at every other address of the segment at FlashStart + 128 KiB
    RecordBelowFlash,     // one record at 0x1000, below the flash of a 2144 or 2145
    EmptyRecord,          // one record without data bytes
};

struct Recipe {
    int Variant = 2145;      // 2141 .. 2145
    bool Sfw = true;         // else .dat + .info
    bool S3 = false;         // S3 records, else S2 (S3 is always used above 24-bit addresses)
    int FirmwareSize = 2048; // bytes from the firmware start, plus one record across a segment start
    quint32 Seed = 1;
    QString SoftwareVersion = QStringLiteral("V1.23");
    QString ReleaseDate = QStringLiteral("20240315");
    QString RequiredUpdater = QStringLiteral("2.30");
    QList<Slot> Slots; // 2144 only
    Break Fault = Break::None;
};

struct Result {
    QByteArray Archive;          // the .sfw file or the .dat file
    QByteArray Info;             // the .info file of a .dat, empty for a .sfw
    QByteArray Data;             // the archive data as stored (scrambled)
    QByteArray FirmwareText;     // the S-record section, descrambled
    QMap<quint32, quint8> Flash; // the firmware's bytes by address
    quint32 CrossingRecord = 0;  // address of the record that runs across a segment start
    QString DeviceID;
    QString Md5; // of Data, as the info block names it
};

// The memory facts the builder needs of a variant.
struct Variant {
    quint32 FlashStart, FlashEnd, FirmwareStart, FirmwareEnd;
    int FlashType; // 1: 512-byte segments; 2: the sector map
    int SlotCount;
};
Variant VariantFacts(int variant);
// The start of the segment after the one holding address.
quint32 NextSegmentStart(int flashType, quint32 flashStart, quint32 address);

QByteArray Scramble(const QByteArray &plain, const UpdaterConstants &c);
// The info block with its ContentVerification (values given as key/value pairs in order).
QByteArray InfoBlock(const QList<QPair<QByteArray, QByteArray>> &values, const QByteArray &preset,
                     bool withVerification = true, bool wrongVerification = false);

Result Build(const Recipe &recipe, const UpdaterConstants &c);

// The files Write writes: <dir>/<base>.sfw, or <base>.dat and the .info of the base's part before its first ".".
QStringList Targets(const Recipe &recipe, const QString &dir, const QString &base);
// Writes <dir>/<base>.sfw, or <base>.dat and <base>.info, into a folder that is there; the archive's path, or
// nothing and the reason in error when a file cannot be written (each file is written whole or not at all).
QString Write(const Result &r, const Recipe &recipe, const QString &dir, const QString &base, QString *error = nullptr);
// The most firmware bytes a variant's archive can hold: the record across the next segment start stays in the flash.
int MaxFirmwareSize(int variant);

} // namespace ArchiveMaker
