#include "meter-sim/SimDataFile.h"

namespace {

constexpr int FlagMarker = 0x10;
constexpr int FlagWideMask = 0x20;
constexpr int FlagExtraItems = 0x40;
constexpr int FlagNotStored = 0x80;
constexpr int SpectrumChannel = 30;
constexpr int OctaveKind = 17;
constexpr int CheckKindCrc = 2;

quint16 crcStep(quint16 crc, quint8 byte)
{
    for (int i = 0; i < 8; ++i) {
        const bool low = (crc ^ byte) & 1;
        crc = quint16(crc >> 1);
        if (low)
            crc ^= 0xA001;
        byte = quint8(byte >> 1);
    }
    return crc;
}

} // namespace

quint16 SimCrc16(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char c : bytes)
        crc = crcStep(crc, quint8(c));
    return crc;
}

void SimDataFileWriter::le16(int v)
{
    u8(v);
    u8(v >> 8);
}

void SimDataFileWriter::le32(quint32 v)
{
    le16(int(v & 0xFFFF));
    le16(int(v >> 16));
}

void SimDataFileWriter::time(const SimTime &t)
{
    u8(t.fraction);
    u8(int(t.seconds));
    u8(int(t.seconds >> 8));
    u8(int(t.seconds >> 16));
}

void SimDataFileWriter::add(const Record &r)
{
    quint32 mask = 0;
    if (r.timeStamp)
        mask |= 1u;
    for (auto it = r.values.cbegin(); it != r.values.cend(); ++it)
        if (it.key() >= 1 && it.key() <= 27)
            mask |= 1u << it.key();
    if (!r.octaveBands.isEmpty())
        mask |= 1u << SpectrumChannel;
    const int extra = (r.pause ? 0x01 : 0) | (r.checkItem ? 0x80 : 0);
    const bool wide = m_wideMask || mask > 0xFFFF;

    int flags = 0;
    if (r.marker)
        flags |= FlagMarker;
    if (wide && !m_wideMask)
        flags |= FlagWideMask;
    if (extra)
        flags |= FlagExtraItems;
    if (r.notStored)
        flags |= FlagNotStored;
    u8(flags);
    le16(int(mask & 0xFFFF));
    if (wide) {
        u8(int(mask >> 16));
        u8(int(mask >> 24) & 0x7F);
    }
    if (extra)
        u8(extra);

    if (r.timeStamp)
        time(*r.timeStamp);
    for (auto it = r.values.cbegin(); it != r.values.cend(); ++it) {
        if (it.key() < 1 || it.key() > 27)
            continue;
        if (it.key() >= 10 && it.key() <= 12)
            le32(quint32(it.value()));
        else
            le16(it.value());
    }
    if (!r.octaveBands.isEmpty()) {
        u8(OctaveKind);
        for (int i = 0; i < 11; ++i)
            le16(r.octaveBands.value(i, -1999));
    }
    if (r.pause) {
        u8(r.pause->first);
        time(r.pause->second);
    }
    if (r.checkItem) {
        u8(CheckKindCrc);
        le32(SimCrc16(m_bytes));
    }
}

void SimDataFileWriter::end()
{
    u8(0xFF);
    le16(0);
    if (m_wideMask)
        le16(0);
}

QByteArray SimDemoMeasurementData(bool wideMask, int records, int seed)
{
    SimDataFileWriter w(wideMask);
    const int pauseAt = records / 2;
    quint32 clock = 0;
    for (int i = 0; i < records; ++i) {
        SimDataFileWriter::Record r;
        if (i == 0 || i == pauseAt + 1)
            r.timeStamp = SimTime{quint32(i), 0};
        const int level = 4500 + ((i * 37 + seed * 11) % 900);
        r.values.insert(1, level);            // LAF
        r.values.insert(6, level - 120);      // LAeq
        r.values.insert(16, level - 800);     // LAFmin, beyond the first mask bytes
        if (i % 10 == 0) {
            r.values.insert(10, 256 * i);     // LCpeak>(1) as a duration
            for (int b = 0; b < 11; ++b)
                r.octaveBands << qint16(b == 0 ? -1999 : 3000 + 100 * b + i);
        }
        r.marker = i >= 3 && i < 6;
        w.add(r);
        ++clock;
        if (i == pauseAt) {
            SimDataFileWriter::Record start;
            start.timeStamp = SimTime{quint32(i + 1), 0};
            start.pause = std::make_pair(quint8(1), SimTime{clock, 0});
            w.add(start);
            clock += 30;
            SimDataFileWriter::Record stop;
            stop.timeStamp = SimTime{quint32(i + 1), 0};
            stop.pause = std::make_pair(quint8(0), SimTime{clock, 0});
            w.add(stop);
        }
    }
    SimDataFileWriter::Record last;
    last.timeStamp = SimTime{quint32(records), 0};
    last.checkItem = true;
    w.add(last);
    w.end();
    return w.bytes();
}

QByteArray SimDemoResultBlock(bool wideMask, bool withCrc, int seed)
{
    QByteArray b;
    auto u8 = [&b](int v) { b.append(char(v & 0xFF)); };
    auto le16 = [&u8](int v) {
        u8(v);
        u8(v >> 8);
    };
    // Time, LAFmax, LAeq, LCpeak>(1), LAFmin and the octave spectrum.
    const quint32 mask = 0x1u | 0x4u | 0x40u | 0x400u | 0x10000u | (1u << SpectrumChannel);
    int flags = 0x80;
    if (!wideMask)
        flags |= 0x20;
    if (withCrc)
        flags |= 0x40;
    u8(flags);
    le16(int(mask & 0xFFFF));
    u8(int(mask >> 16));
    u8(int(mask >> 24) & 0x7F);
    if (withCrc)
        u8(0x84);
    const int seconds = 600 + seed;
    u8(0x40);                // a quarter second
    u8(seconds);
    u8(seconds >> 8);
    u8(seconds >> 16);
    le16(9350 + seed);       // LAFmax
    le16(7012 + seed);       // LAeq
    for (int v : {512, 0, 0, 0})
        u8(v);               // LCpeak>(1): 2 s
    le16(3990 - seed);       // LAFmin
    u8(OctaveKind);
    for (int band = 0; band < 11; ++band)
        le16(band == 0 ? -1999 : 4000 + 50 * band + seed);
    if (withCrc) {
        u8(1);               // the skipped byte before the break time
        u8(0x80);
        u8(120);
        u8(0);
        u8(0);
        u8(CheckKindCrc);
        const quint16 crc = SimCrc16(b);
        le16(crc);
        le16(0);
    }
    b.append(QByteArray(256 - b.size(), '\0'));
    return b;
}
