#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QtGlobal>
#include <optional>

// CRC-16 with the reflected polynomial 0xA001 and start value 0, as the meter checks its files.
quint16 SimCrc16(const QByteArray &bytes);

// A time of the meter: whole seconds and 1/256 s, written as the fraction byte and three bytes of seconds.
struct SimTime {
    quint32 seconds = 0;
    quint8 fraction = 0;
};

// Writes a measurement data file the way the meter records it: per record a Flags byte, the channel mask
// (2 bytes, or 4), an extra-items byte when items follow, the channel values in channel order and the extra
// items in bit order; numbers little-endian. An end record closes the file.
class SimDataFileWriter {
public:
    // wideMask: the device type whose masks always have 4 bytes.
    explicit SimDataFileWriter(bool wideMask) : m_wideMask(wideMask) {}

    // Channel 30: a kind byte and its bands. Kind 1 writes 34 bands, kind 2 the 34 bands as delta pairs,
    // 17 the first 11 bands; raw, when not empty, is written after the kind byte in place of the bands.
    struct Spectrum {
        int kind = 17;
        QList<qint16> bands;
        QByteArray raw;
    };

    struct Record {
        bool marker = false;
        bool notStored = false;
        std::optional<SimTime> timeStamp;      // channel 0
        QMap<int, qint32> values;              // channels 1 to 27; 10 to 12 take 4 bytes, the others 2
        QList<qint16> octaveBands;             // channel 30 as 11 octave bands, when not empty
        std::optional<Spectrum> spectrum;      // channel 30 in any encoding (in place of octaveBands)
        bool spectrumByTopBit = false;         // 4-byte masks of the 2144: bit 30 as bit 7 of the fourth byte
        bool countedBits = false;              // mask bits 28 and 29, which carry no value
        std::optional<std::pair<quint8, SimTime>> pause; // state byte (1 starts, 0 ends) and clock time
        std::optional<SimTime> backErase;      // the clock time the measurement goes back to
        std::optional<std::pair<quint8, SimTime>> breakItem;
        std::optional<std::pair<quint8, SimTime>> power;
        std::optional<std::pair<quint8, qint32>> information; // identifier 1 to 7 and value
        int unknownItems = 0;                  // extra-item bits 5 and 6 (0x20, 0x40): nothing follows
        bool checkItem = false;                // CRC of the file so far
        int checkKind = 2;
        std::optional<quint32> checkValue;     // in place of the right CRC
    };

    void add(const Record &record);
    void end();
    const QByteArray &bytes() const { return m_bytes; }

private:
    void u8(int v) { m_bytes.append(char(v & 0xFF)); }
    void le16(int v);
    void le32(quint32 v);
    void time(const SimTime &t);
    void spectrum(const Spectrum &s);

    bool m_wideMask;
    QByteArray m_bytes;
};

// A demonstration measurement: a few channels at one-second steps, a spectrum now and then (third-octave
// bands, delta coded and whole, or octave bands), the firmware and microphone information, a marker, a
// pause of 30 s, a back-erase of the last 3 s before the end, a check item and the end record. seed
// varies the levels.
// recordTicks: the measurement's storage interval in 1/256 s, one record each.
QByteArray SimDemoMeasurementData(bool wideMask, int records, int seed, bool thirdOctave = false, int recordTicks = 256);

// A 256-byte result block; with the CRC the extra-items byte also carries a recording-break time.
QByteArray SimDemoResultBlock(bool wideMask, bool withCrc, int seed);
