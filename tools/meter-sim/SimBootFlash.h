#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <array>

class SimBootloader;

// Faults of the bootloader's transfer commands.
struct SimFlashFaults {
    int silentAfterFrames = -1;   // >= 0: no reply once this many frames were taken
    int escCode = -1, escOn = 0, escCount = 1;    // from the escOn-th frame (1-based) of escCode, escCount
                                                  // frames get an error frame
    int zeroCode = -1, zeroOn = 0, zeroCount = 1; // ... a result 0
    bool badReplyCrc = false;     // every reply's CRC-8 wrong
    bool crcOffByOne = false;     // the 0x83 reply one above the flash's CRC
    int silentAfterReads = -1;    // >= 0: reads (0x95) beyond this many get no reply
};

// The bootloader's flash and its transfer commands (0x80 to 0x95), written from the description
// of the protocol and the memory maps: a segment start erases the segment, data clear bits only, and the
// CRC check runs over the bootloader and firmware segments as the flash holds them.
class SimBootFlash {
public:
    struct Segment {
        quint32 start;
        quint32 size;
    };

    // Registers its codes with the bootloader; the flash of the variant, erased, with an old firmware
    // pattern in the firmware segments up to lastSegmentInUse.
    SimBootFlash(SimBootloader &boot, int variant, int lastSegmentInUse);

    SimFlashFaults faults;
    int lastSegmentInUse;

    QByteArray flash;    // from the flash start
    quint32 flashStart = 0;
    QList<Segment> segments;
    QList<int> segmentsStarted; // in order
    int framesTaken = 0;

    // Takes the dump of an earlier run from a regular file (a pipe is never waited on); false, and why in error, when
    // it cannot be read or is not the variant's whole flash.
    bool load(const QString &path, QString *error = nullptr);
    // Writes the whole flash to a regular file, all or nothing; false, and why in error, when it cannot.
    bool dump(const QString &path, QString *error = nullptr) const;
    quint16 Crc() const;
    // Addresses asked for by 0x95, in order, answered or not.
    QList<quint32> reads;

private:
    bool take(SimBootloader &boot, const QByteArray &payload, QByteArray &plain);
    void answer(SimBootloader &boot, quint8 code, const QByteArray &rest = QByteArray(1, '\x01'));
    int segmentOf(quint32 address) const;
    void readBlock(SimBootloader &boot, const QByteArray &plain);

    int m_variant;
    bool m_shortForm;
    int m_flashType;
    quint32 m_bootStart = 0, m_bootEnd = 0, m_firmwareStart = 0, m_firmwareEnd = 0;
    bool m_connected = false;
    bool m_serialOk = false;
    std::array<quint8, 32> m_key{};
    int m_open = -1;
    QMap<int, int> m_codeCounts;
};
