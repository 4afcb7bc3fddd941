/*
 * Builds the measurement data files and result blocks of the simulated meter. For each record,
 * add() derives the mask, the extra-items byte and the flags from the fields that are set, writes
 * them first, and then writes the payload in the order the bits announce it. Everything gathers in
 * one buffer that the check item sums up as it stands, so records must be added in file order,
 * with end() last. The demo measurement drives this writer; the result block lays out similar
 * header bits by hand.
 */
#include "meter-sim/SimDataFile.h"

namespace {

constexpr int FlagMarker = 0x10;
constexpr int FlagWideMask = 0x20;
constexpr int FlagExtraItems = 0x40;
constexpr int FlagNotStored = 0x80;
constexpr int SpectrumChannel = 30;
constexpr int OctaveKind = 17;
constexpr int CheckKindCrc = 2;

// Takes the byte in from its lowest bit, one shift per bit, and applies the polynomial when the
// bit shifted out of the CRC differs from the data bit. From CRC 0, the byte 0x01 gives 0xC0C1.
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

// Empty input gives 0, and so do zero bytes alone, because the start value is 0.
quint16 SimCrc16(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char c : bytes)
        crc = crcStep(crc, quint8(c));
    return crc;
}

void SimDataFileWriter::le16(int v)
{
    // Negative levels go out in two's complement: -1999 is 0xF831, written as 0x31, 0xF8.
    u8(v);
    u8(v >> 8);
}

void SimDataFileWriter::le32(quint32 v)
{
    le16(int(v & 0xFFFF));
    le16(int(v >> 16));
}

// Seconds above 0xFFFFFF lose their top byte.
void SimDataFileWriter::time(const SimTime &t)
{
    u8(t.fraction);
    u8(int(t.seconds));
    u8(int(t.seconds >> 8));
    u8(int(t.seconds >> 16));
}

void SimDataFileWriter::spectrum(const Spectrum &s)
{
    u8(s.kind);
    if (!s.raw.isEmpty()) {
        m_bytes.append(s.raw);
        return;
    }
    if (s.kind == 1) {
        // A band missing from the list is written as -1999, so the length stays fixed however few
        // bands are given.
        for (int i = 0; i < 34; ++i)
            le16(s.bands.value(i, -1999));
    } else if (s.kind == 17) {
        for (int i = 0; i < 11; ++i)
            le16(s.bands.value(i, -1999));
    } else if (s.kind == 2) {
        // Per pair a flag byte: a value within 1023 of the one before (the running value for the first)
        // as a 10-bit magnitude (bits 0-1 / 4-5 high bits, 0x04 / 0x40 negative), else whole (0x08 / 0x80).
        int running = 0;
        for (int k = 0; k < 17; ++k) {
            const int first = s.bands.value(2 * k, -1999);
            const int second = s.bands.value(2 * k + 1, -1999);
            const int d1 = first - running;
            const int d2 = second - first;
            // The flag byte must be complete before either value, as it tells the reader how long
            // each one is. After 3000, a first value of 2700 differs by -300 (0x12C): high bits 1
            // and sign 0x04 make 0x05, and the byte 0x2C follows.
            int p = 0;
            if (qAbs(d1) > 1023)
                p |= 0x08;
            else
                p |= ((qAbs(d1) >> 8) & 3) | (d1 < 0 ? 0x04 : 0);
            if (qAbs(d2) > 1023)
                p |= 0x80;
            else
                p |= (((qAbs(d2) >> 8) & 3) << 4) | (d2 < 0 ? 0x40 : 0);
            u8(p);
            if (p & 0x08)
                le16(first);
            else
                u8(qAbs(d1));
            if (p & 0x80)
                le16(second);
            else
                u8(qAbs(d2));
            // The next pair's first delta counts from this pair's second value.
            running = second;
        }
    }
}

void SimDataFileWriter::add(const Record &r)
{
    quint32 mask = 0;
    if (r.timeStamp)
        mask |= 1u;
    // Keys outside 1 to 27 set no bit here and are skipped again when the values are written; the
    // two checks must agree, or mask and payload drift apart.
    for (auto it = r.values.cbegin(); it != r.values.cend(); ++it)
        if (it.key() >= 1 && it.key() <= 27)
            mask |= 1u << it.key();
    if (r.countedBits)
        mask |= 3u << 28;
    const bool hasSpectrum = r.spectrum || !r.octaveBands.isEmpty();
    if (hasSpectrum)
        mask |= 1u << SpectrumChannel;
    const int extra = (r.pause ? 0x01 : 0) | (r.backErase ? 0x02 : 0) | (r.breakItem ? 0x04 : 0) |
                      (r.power ? 0x08 : 0) | (r.information ? 0x10 : 0) | (r.unknownItems & 0x60) |
                      (r.checkItem ? 0x80 : 0);
    // Without the fixed 4-byte masks, a record grows to 4 bytes only when a bit above 15 is set,
    // and FlagWideMask then tells the reader so.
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
        // Channel 30 is 0x40 in this byte; the alternative form moves it to 0x80 and leaves the
        // other bits alone.
        int top = int(mask >> 24) & 0x7F;
        if (m_wideMask && r.spectrumByTopBit && hasSpectrum)
            top = (top & 0x3F) | 0x80;
        u8(top);
    }
    if (extra)
        u8(extra);

    if (r.timeStamp)
        time(*r.timeStamp);
    // The map iterates by ascending key, which gives the channel order the mask implies.
    for (auto it = r.values.cbegin(); it != r.values.cend(); ++it) {
        if (it.key() < 1 || it.key() > 27)
            continue;
        if (it.key() >= 10 && it.key() <= 12)
            le32(quint32(it.value()));
        else
            le16(it.value());
    }
    if (r.spectrum)
        spectrum(*r.spectrum);
    else if (!r.octaveBands.isEmpty())
        spectrum(Spectrum{OctaveKind, r.octaveBands, {}});
    if (r.pause) {
        u8(r.pause->first);
        time(r.pause->second);
    }
    if (r.backErase)
        time(*r.backErase);
    if (r.breakItem) {
        u8(r.breakItem->first);
        time(r.breakItem->second);
    }
    if (r.power) {
        u8(r.power->first);
        time(r.power->second);
    }
    if (r.information) {
        u8(r.information->first);
        le32(quint32(r.information->second));
    }
    if (r.checkItem) {
        u8(r.checkKind);
        // The CRC covers everything up to and including the kind byte just written; it fills the
        // low two of the four bytes, the upper two being zero.
        le32(r.checkValue ? *r.checkValue : SimCrc16(m_bytes));
    }
}

void SimDataFileWriter::end()
{
    // The zero mask has the file's own width, so the end record takes 3 or 5 bytes.
    u8(0xFF);
    le16(0);
    if (m_wideMask)
        le16(0);
}

QByteArray SimDemoMeasurementData(bool wideMask, int records, int seed, bool thirdOctave, int recordTicks)
{
    SimDataFileWriter w(wideMask);
    const int step = qMax(1, recordTicks);
    const auto at = [](qint64 ticks) { return SimTime{quint32(ticks / 256), quint8(ticks % 256)}; };
    const int pauseAt = records / 2;
    const qint64 pauseTicks = 30 * 256;
    // The last 3 s (at least one record, never into the pause) are taken back before the end.
    const int erased = qBound(1, 3 * 256 / step, qMax(1, records - pauseAt - 2));
    // The back-erase returns to this record. With 20 records of 256 ticks, pauseAt is 10, erased
    // is 3 and kept is 16, so records 17 to 19 are taken back.
    const int kept = records - 1 - erased;
    const int spectrumEvery = qMax(1, 256 / step);
    // Record i lies at (i + 1) steps: the first is one interval after the start.
    const auto timeOf = [&](int i) { return qint64(i + 1) * step; };
    // Measurement time stands still during the pause while the clock runs on, so later records lie
    // 30 s further on the clock.
    const auto clockOf = [&](int i) { return timeOf(i) + (i > pauseAt ? pauseTicks : 0); };

    SimDataFileWriter::Record head; // the firmware first, which the header pass stops at
    head.timeStamp = SimTime{0, 0};
    head.information = std::make_pair(quint8(1), qint32((2 << 16) | (30 << 8) | (seed & 0xFF)));
    w.add(head);

    int spectra = 0;
    // i is the place in the measurement, n the running number of the record written. After the
    // back-erase i steps back but n goes on, so the repeated places get fresh levels.
    const auto addRecord = [&](int i, int n) {
        SimDataFileWriter::Record r;
        if (i == pauseAt + 1)
            r.timeStamp = at(timeOf(i));
        const int level = 4500 + ((n * 37 + seed * 11) % 900);
        r.values.insert(1, level);            // LAF
        r.values.insert(6, level - 120);      // LAeq
        r.values.insert(16, level - 800);     // LAFmin, beyond the first mask bytes
        r.values.insert(10, 4 * n);           // LCpeak>(1) as a duration in ticks
        // About one spectrum a second: at 64 ticks per record it is every fourth one, and from 256
        // ticks up every record has one.
        if ((i + 1) % spectrumEvery == 0) {
            SimDataFileWriter::Spectrum s;
            const int bandCount = thirdOctave ? 34 : 11;
            for (int b = 0; b < bandCount; ++b)
                s.bands << qint16(b == 0 ? -1999 : 3000 + 40 * b + (n * 7 + b * b) % 300);
            s.kind = thirdOctave ? (spectra % 2 == 0 ? 2 : 1) : 17;
            r.spectrum = s;
            r.spectrumByTopBit = spectra % 2 == 1;
            ++spectra;
        }
        // Preamplifier and microphone serials, connection, sensitivity (42.5 mV/Pa), warning, item 7.
        const qint32 info[] = {0, 0, 21400 + seed, 98000 + seed, 1, 0x422A0000, 0, 7};
        if (n >= 2 && n <= 7)
            r.information = std::make_pair(quint8(n), info[n]);
        r.marker = i >= 3 && i < 6;
        w.add(r);
    };

    int n = 0;
    for (int i = 0; i < records; ++i, ++n) {
        addRecord(i, n);
        if (i == pauseAt) {
            const qint64 start = clockOf(i) + step;
            SimDataFileWriter::Record pause;
            // Both pause records carry the same measurement time; only their clock times differ,
            // by the 30 s.
            pause.timeStamp = at(timeOf(i + 1));
            pause.pause = std::make_pair(quint8(1), at(start));
            w.add(pause);
            pause.pause = std::make_pair(quint8(0), at(start + pauseTicks));
            w.add(pause);
        }
    }
    // The back-erase: the measurement goes back to record kept, the clock with it.
    SimDataFileWriter::Record erase;
    erase.timeStamp = at(timeOf(kept));
    erase.backErase = at(clockOf(kept));
    w.add(erase);
    // Recording resumes one step after the record gone back to.
    for (int i = kept + 1; i <= kept + 5; ++i, ++n)
        addRecord(i, n);

    SimDataFileWriter::Record last;
    last.timeStamp = at(timeOf(kept + 6));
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
    // Announces the break time (0x04) and the check item (0x80), which follow the spectrum in that
    // order.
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
        // Taken before its own bytes and the padding are appended, so a reader must stop at the
        // check kind byte too.
        const quint16 crc = SimCrc16(b);
        le16(crc);
        le16(0);
    }
    // The content stays far below 256 bytes, so the padding length is never negative.
    b.append(QByteArray(256 - b.size(), '\0'));
    return b;
}
