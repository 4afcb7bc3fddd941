/*
 * Simulates the flash of a meter and the bootloader commands that erase, program, check and read
 * it. One handler serves the command codes: it passes a frame through take, which counts it,
 * applies the requested faults, checks the session and deciphers the payload, and then acts on the
 * plain bytes. A session runs in order: 0x80 sets the key, 0x81 confirms the serial number, and a
 * segment must be started before data for it are taken. The key, the session flags and the open
 * segment are kept between frames.
 */
#include "meter-sim/SimBootFlash.h"

#include "meter-sim/SimBootloader.h"
#include "meter-sim/SimMeter.h"
#include "platform/FileSystem.h"

#include <QFile>

namespace {

// Works from the lowest bit up, with the reversed polynomial 0xA001. From crc 0, a byte 0x01 gives
// 0xC0C1, while a byte 0x00 leaves 0.
quint16 simCrc16(quint16 crc, quint8 b) {
    crc ^= b;
    for (int k = 0; k < 8; ++k)
        crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    return crc;
}

// The mask keeps the result in 0 to 31, an index into the 32-byte key. For s = 0x25 it is 37 + 5 +
// 2 = 44, and 44 & 31 = 12.
int simKeyStart(quint8 s) { return (s + (s & 15) + (s >> 4)) & 31; }

} // namespace

// Lays out the segments first, as the flash size and the old firmware pattern are worked out from
// them. The handler registered at the end holds this object's address, so the object must stay in
// place while the bootloader can call it.
SimBootFlash::SimBootFlash(SimBootloader &boot, int variant, int last) : lastSegmentInUse(last), m_variant(variant) {
    const quint32 KiB = 1024;
    m_shortForm = variant <= 2143;
    m_flashType = m_shortForm ? 1 : 2;
    if (m_flashType == 1) {
        flashStart = 0;
        // 256 segments of 512 bytes make 128 KiB. A firmware start of 0x3100 lies 256 bytes into
        // segment 24, which begins at 0x3000; Crc leaves these 256 bytes out.
        for (quint32 i = 0; i < 256; ++i)
            segments.append({512 * i, 512});
        m_firmwareStart = variant == 2142 ? 0x1100 : 0x3100;
        m_firmwareEnd = variant == 2142 ? 0xDFFF : 0x17FFF;
    } else {
        flashStart = 0x8000000;
        // Each bank of 1 MiB has 12 segments: four of 16 KiB, one of 64 KiB and seven of 128 KiB.
        // The firmware start at 0x10000 is thus segment 4, and the second bank begins with segment
        // 12.
        for (quint32 bank = 0; bank < 2; ++bank) {
            const quint32 b = flashStart + bank * 1024 * KiB;
            for (quint32 i = 0; i < 4; ++i)
                segments.append({b + 16 * KiB * i, 16 * KiB});
            segments.append({b + 64 * KiB, 64 * KiB});
            for (quint32 i = 1; i < 8; ++i)
                segments.append({b + 128 * KiB * i, 128 * KiB});
        }
        m_bootStart = flashStart;
        m_bootEnd = flashStart + 0x3FFF;
        m_firmwareStart = flashStart + 0x10000;
        m_firmwareEnd = variant == 2144 ? flashStart + 0x5FFFF : flashStart + 0x3FFFF;
    }
    const Segment &lastSeg = segments.last();
    flash = QByteArray(int(lastSeg.start + lastSeg.size - flashStart), char(0xFF));
    // An old firmware in the segments from the firmware's start up to the last one in use.
    for (int s = segmentOf(m_firmwareStart); s >= 0 && s <= lastSegmentInUse && s < segments.size(); ++s)
        for (quint32 i = 0; i < segments[s].size; ++i)
            flash[qsizetype(segments[s].start - flashStart + i)] = char(0xA5 ^ (i & 0x3F));

    auto handler = [this](SimBootloader &b, const QByteArray &p) {
        QByteArray plain;
        if (!take(b, p, plain))
            return;
        const quint8 code = quint8(plain[0]);
        switch (code) {
        case 0x80: {
            // mid takes at most 32 bytes and fewer from a short frame; only a full digest
            // connects. This payload comes in plain, as the key is made from it.
            const QByteArray digest = plain.mid(1, 32);
            const QByteArray text = b.constants.BootloaderConnectString + b.constants.BootloaderKeySeparator + "Serial:" +
                                    QByteArray::number(b.meterSerial()).rightJustified(8, '0');
            // Each key byte is the product of a text byte and a digest byte, cut to 8 bits: 0x53 *
            // 0x04 = 0x14C gives 0x4C. Past the end of either, the key byte is 0.
            for (int j = 0; j < 32; ++j)
                m_key[size_t(j)] = quint8(quint8(j < text.size() ? text[j] : 0) * quint8(j < digest.size() ? digest[j] : 0));
            m_connected = digest.size() == 32;
            // A new connect drops the earlier confirmation, so 0x81 has to follow again.
            m_serialOk = false;
            answer(b, code, QByteArray(1, m_connected ? '\x01' : '\x00'));
            return;
        }
        case 0x81:
            // The serial number is compared as decimal text filled up to eight digits: 12345 must
            // come as "00012345". A wrong one also takes back an earlier confirmation.
            m_serialOk = plain.mid(1) == QByteArray::number(b.meterSerial()).rightJustified(8, '0');
            answer(b, code, QByteArray(1, m_serialOk ? '\x01' : '\x00'));
            return;
        case 0x82: {
            QByteArray r;
            // High byte first: segment 191 is sent as 00 BF.
            r.append(char(lastSegmentInUse >> 8)).append(char(lastSegmentInUse & 0xFF));
            answer(b, code, r);
            return;
        }
        case 0x83: {
            const quint16 crc = quint16(Crc() + (faults.crcOffByOne ? 1 : 0));
            QByteArray r;
            r.append(char(crc >> 8)).append(char(crc & 0xFF));
            answer(b, code, r);
            return;
        }
        case 0x90:
        case 0x91: {
            // The number comes high byte first, 01 02 being 258. A frame too short to hold it
            // gives -1, which the range check refuses.
            const int s = plain.size() >= 3 ? quint8(plain[1]) * 256 + quint8(plain[2]) : -1;
            if ((code == 0x91) != m_shortForm || s < 0 || s >= segments.size()) {
                b.reply(QByteArray(1, char(code)) + '\0', true);
                return;
            }
            const Segment &seg = segments[s];
            // The whole segment goes back to 0xFF, since data can only clear bits afterwards.
            // Starting another segment simply moves m_open on.
            flash.replace(qsizetype(seg.start - flashStart), qsizetype(seg.size), QByteArray(int(seg.size), char(0xFF)));
            m_open = s;
            segmentsStarted << s;
            answer(b, code);
            return;
        }
        case 0x92:
        case 0x93: {
            const bool shortCmd = code == 0x93;
            const int head = shortCmd ? 4 : 5;
            if (shortCmd != m_shortForm || m_open < 0 || plain.size() < head) {
                b.reply(QByteArray(1, char(code)) + '\0', true);
                return;
            }
            const int n = quint8(plain[1]);
            // The short form has 9 address bits, bit 8 in the lowest bit of its first byte: 01 80
            // in the segment at 0x3000 is 0x3180. The long form sends 24 bits: 01 02 00 in a
            // segment at 0x8010000 is 0x8010200.
            quint32 a = shortCmd ? quint32(quint8(plain[2]) & 1) << 8 | quint8(plain[3])
                                 : quint32(quint8(plain[2])) << 16 | quint32(quint8(plain[3])) << 8 | quint8(plain[4]);
            // The short form names the address within its 512-byte segment, the long one its low 24 bits.
            a = shortCmd ? segments[m_open].start + a : (segments[m_open].start & 0xFF000000u) | a;
            const Segment &seg = segments[m_open];
            // The count must match the bytes sent, and the block must stay inside the open
            // segment: 0x20 bytes at 0x31F0 would end at 0x3210, beyond 0x3200. Such a block gets
            // the result 0 and changes nothing, while a wrong form or no open segment gets an
            // error frame.
            if (plain.size() != head + n || n == 0 || a < seg.start || a + quint32(n) > seg.start + seg.size) {
                answer(b, code, QByteArray(1, '\0'));
                return;
            }
            for (int i = 0; i < n; ++i) {
                char &cell = flash[qsizetype(a - flashStart) + i];
                // Programming can turn a 1 into a 0 but not back: 0xF0 written over 0x3C leaves
                // 0x30. After an erase the cell takes the byte as sent.
                cell = char(quint8(cell) & quint8(plain[head + i]));
            }
            answer(b, code);
            return;
        }
        case 0x94:
            if (!m_shortForm || m_open < 0) {
                b.reply(QByteArray(1, char(code)) + '\0', true);
                return;
            }
            // Further data are refused until the next segment start.
            m_open = -1;
            answer(b, code);
            return;
        case 0x95:
            readBlock(b, plain);
            return;
        default:
            b.reply(QByteArray(1, char(code)) + '\0', true);
        }
    };
    for (int code : {0x80, 0x81, 0x82, 0x83, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95})
        boot.registerCode(quint8(code), handler);
}

int SimBootFlash::segmentOf(quint32 address) const {
    // The starts ascend, so the first hit from the end is the segment holding the address. An
    // address beyond the flash gives the last segment, one below it gives 0.
    for (int s = segments.size() - 1; s >= 0; --s)
        if (address >= segments[s].start)
            return s;
    return 0;
}

// True means plain is ready for the handler. On false the frame is finished, answered or left
// silent, and the handler must not act on it.
bool SimBootFlash::take(SimBootloader &b, const QByteArray &payload, QByteArray &plain) {
    ++framesTaken;
    // With silentAfterFrames = 3, three frames are handled and the fourth and later ones get no
    // reply. Refused frames count too.
    if (faults.silentAfterFrames >= 0 && framesTaken > faults.silentAfterFrames)
        return false;
    const quint8 code = quint8(payload[0]);
    const int nth = ++m_codeCounts[code];
    // 0x81 needs the connection alone, the other codes after 0x80 also need the confirmed serial
    // number.
    if (code != 0x80 && (!m_connected || (code != 0x81 && !m_serialOk))) {
        b.reply(QByteArray(1, char(code)) + '\0', true);
        return false;
    }
    // With escOn = 2 and escCount = 3, the frames 2, 3 and 4 of the code fail. They never reach
    // the handler, so a segment start hit by this erases nothing.
    if (code == faults.escCode && nth >= faults.escOn && nth < faults.escOn + faults.escCount) {
        b.reply(QByteArray(1, char(code)) + '\0', true);
        return false;
    }
    if (code == faults.zeroCode && nth >= faults.zeroOn && nth < faults.zeroOn + faults.zeroCount) {
        answer(b, code, QByteArray(1, '\0'));
        return false;
    }
    plain = payload;
    if (code != 0x80 && code != 0x82) {
        // The key index starts from the frame's sequence number and moves on by one per byte,
        // wrapping after 31. With i = 12 and key byte 0x4C, 0x50 becomes 0x1C by the XOR and 0x10
        // after taking off 12. The code byte itself is not enciphered.
        int i = simKeyStart(b.lastSequence());
        for (qsizetype j = 1; j < plain.size(); ++j) {
            plain[j] = char(quint8((quint8(plain[j]) ^ m_key[size_t(i)]) - i));
            i = (i + 1) & 31;
        }
    }
    return true;
}

void SimBootFlash::answer(SimBootloader &b, quint8 code, const QByteArray &rest) {
    // A call without rest sends the single byte 1, the result for success.
    b.reply(QByteArray(1, char(code)) + rest, false, faults.badReplyCrc);
}

quint16 SimBootFlash::Crc() const {
    quint16 crc = 0;
    auto feed = [&](quint32 from, quint32 to) {
        for (int s = segmentOf(from); s <= segmentOf(to) && s < segments.size(); ++s) {
            // In the 512-byte layout the first firmware segment counts from its byte 256, where
            // the firmware begins. Segments are otherwise taken whole, also past the firmware's
            // last byte.
            const quint32 skip = m_flashType == 1 && s == segmentOf(m_firmwareStart) ? 256 : 0;
            for (quint32 i = skip; i < segments[s].size; ++i)
                crc = simCrc16(crc, quint8(flash[qsizetype(segments[s].start - flashStart + i)]));
        }
    };
    // The checksum runs on from the bootloader into the firmware without a restart, so the order
    // of the two calls changes the result. Segments 1 to 3 between them are left out.
    if (m_flashType == 2)
        feed(m_bootStart, m_bootEnd);
    feed(m_firmwareStart, m_firmwareEnd);
    return crc;
}

bool SimBootFlash::load(const QString &path, QString *error) {
    QFile f(path);
    if (!OpenRegularFile(f, QIODevice::ReadOnly, error))
        return false;
    const QByteArray data = f.readAll();
    // Checked before flash is replaced, so a refused file leaves the old contents. Offsets
    // elsewhere are worked out from the segments and rely on this size.
    if (data.size() != flash.size()) {
        if (error)
            *error = path + QStringLiteral(" does not hold the variant's whole flash");
        return false;
    }
    flash = data;
    return true;
}

bool SimBootFlash::dump(const QString &path, QString *error) const {
    return WriteFileAtomically(path, flash, error);
}
