/*
 * Decodes the binary result block of a stored measurement into the record of its file. The first
 * byte says whether there is a result and how long the header is; the header's masks then say
 * which items follow. Items carry no position of their own, so a single running offset walks
 * through the levels, the spectrum and the extras in bit order, and one wrong step shifts
 * everything after it. Bytes that steer this walk must exist or decoding stops, while missing
 * value bytes read as 0.
 */
#include "link/ResultBlock.h"

#include "core/Crc16.h"
#include "core/Log.h"
#include "link/AppContext.h"
#include "link/StorageFiles.h"

namespace {

int byteAt(const QByteArray &b, qint64 p) {
    return (p >= 0 && p < b.size()) ? quint8(b[p]) : 0;
}

// A structural byte (flags, mask, extra items, kinds) must lie inside the buffer.
struct BeyondBuffer {};

// Used for bytes that decide what follows and where. A made-up 0 here would misplace the later
// items, so the walk is given up instead.
int structuralByte(const QByteArray &b, qint64 p) {
    if (p < 0 || p >= b.size())
        throw BeyondBuffer{};
    return quint8(b[p]);
}

constexpr int SubscriptOutOfRange = 9;

} // namespace

// Takes four bytes: the fraction, then the seconds in 24 bits, low byte first. The bytes 80 10 0E
// 00 (hex) give a Fraction of 128 and 3600 seconds.
void GetUInt24LE(int position, const QByteArray &buffer, DeviceTime &time) {
    const qint64 p = position;
    time.Fraction = quint8(byteAt(buffer, p));
    time.Seconds = byteAt(buffer, p + 1) | (byteAt(buffer, p + 2) << 8) | (byteAt(buffer, p + 3) << 16);
}

qint32 GetInt32LE(int position, const QByteArray &buffer) {
    const qint64 p = position;
    // The bytes are widened to unsigned before the shift, since a top byte of 128 or more shifted
    // by 24 does not fit in an int.
    const quint32 v = quint32(byteAt(buffer, p)) | (quint32(byteAt(buffer, p + 1)) << 8) |
                      (quint32(byteAt(buffer, p + 2)) << 16) | (quint32(byteAt(buffer, p + 3)) << 24);
    return v >= 0x80000000u ? 0 : qint32(v);
}

qint32 GetInt16LE(int position, const QByteArray &buffer) {
    const qint64 p = position;
    const int hi = byteAt(buffer, p + 1);
    const int v = 256 * hi + byteAt(buffer, p);
    // The high byte carries the sign: 18 FC (hex) is 256 * 252 + 24 = 64536, which becomes -1000,
    // or -10.00 dB for a level.
    return hi < 128 ? v : v - 65536;
}

bool ExtractResultValues(AppContext &ctx, StorageFileList &storageFiles, int index, const QByteArray &b,
                         int deviceType) {
    // A bad index and a missing structural byte leave by the same throw, so both are logged with
    // the same number and return false.
    try {
        if (index < 0 || index >= int(storageFiles.size()))
            throw BeyondBuffer{};
        StorageFileRecord &file = storageFiles[size_t(index)];
        MeasurementResultRecord &r = file.ResultValues;

        const int f = structuralByte(b, 0);
        // Leaves before the first write, so the record keeps its former content and nothing is
        // logged.
        if (!(f & 0x80))
            return false;
        r.Kind = 1;
        r.ValidMask = -1;
        r.OverflowCode = (f >> 2) & 3;
        r.UnderrangeCode = f & 3;
        r.PresentMask = structuralByte(b, 1) + 256 * structuralByte(b, 2);
        r.StatusBits = 3;
        qint64 p = 3;
        if (deviceType == 2144 || (f & 0x20)) {
            const int b4 = structuralByte(b, 4);
            // The top byte gives only its low seven bits to the sum, which keeps the mask
            // positive. Its bit 7 would be the sign bit and is stored as bit 30 instead, the bit
            // that announces a spectrum below.
            r.PresentMask += 65536 * structuralByte(b, 3) + 16777216 * (b4 & 127);
            if (b4 & 128)
                r.PresentMask |= 1 << 30;
            p = 5;
        }
        if (f & 0x40)
            r.RecordFlags = qint16(structuralByte(b, p++));

        // These start values hold when the block has no such item. Only LAFT can then take a level
        // from the block, under bit 23.
        r.LAF_t = 0;
        r.LAS_t = 0;
        r.LCF_t = 0;
        r.LAFT = 1;

        auto level = [&](qint16 &slot) {
            slot = qint16(GetInt16LE(int(p), b));
            p += 2;
        };
        // Items are packed in ascending bit order, so the loop must run upwards and each case must
        // advance p by exactly the size of its item. With a three-byte header, no extras byte and
        // a PresentMask of 0x41, the time takes bytes 3 to 6 and LAeq bytes 7 and 8. A clear bit
        // takes no bytes.
        for (int n = 0; n <= 30; ++n) {
            if (!(r.PresentMask & (qint32(1) << n)))
                continue;
            switch (n) {
            case 0:
                GetUInt24LE(int(p), b, r.Time);
                p += 4;
                break;
            case 1:
                r.LAF_t = 0;
                // The value is not kept, but its two bytes must still be stepped over; the same
                // goes for bits 3 and 18.
                p += 2;
                break;
            case 3:
                r.LAS_t = 0;
                p += 2;
                break;
            case 18:
                r.LCF_t = 0;
                p += 2;
                break;
            case 2:
                level(r.LAFmax);
                break;
            case 4:
                level(r.LASmax);
                break;
            case 5:
                level(r.LCpeak);
                break;
            case 6:
                level(r.LAeq);
                break;
            case 7:
                level(r.LAE);
                break;
            case 8:
                level(r.LAFTeq);
                break;
            case 9:
                level(r.LAFTeq_LAeq);
                break;
            case 10:
                r.LCpeakAbove1 = GetInt32LE(int(p), b);
                p += 4;
                break;
            case 11:
                r.LCpeakAbove2 = GetInt32LE(int(p), b);
                p += 4;
                break;
            case 12:
                r.LCpeakAbove3 = GetInt32LE(int(p), b);
                p += 4;
                break;
            case 13:
                level(r.LAFn1);
                break;
            case 14:
                level(r.LAFn2);
                break;
            case 15:
                level(r.LAFn3);
                break;
            case 16:
                level(r.LAFmin);
                break;
            case 17:
                level(r.LASmin);
                break;
            case 19:
                level(r.LCFmax);
                break;
            case 20:
                level(r.LCFmin);
                break;
            case 21:
                level(r.LCeq);
                break;
            case 22:
                level(r.LCeq_LAeq);
                break;
            case 23:
                level(r.LAFT);
                break;
            case 24:
                level(r.LAImax);
                break;
            case 25:
                level(r.LAIeq);
                break;
            case 26:
                level(r.LAIeq_LAeq);
                break;
            case 27:
                level(r.LApeak);
                break;
            case 30: {
                // The kind byte fixes the length: 1 is followed by 34 levels (68 bytes), 17 by 11
                // levels (22 bytes). For another kind p moves past the kind byte only.
                r.SpectrumKind = qint16(structuralByte(b, p++));
                if (r.SpectrumKind == 1) {
                    for (qint16 &band : r.ThirdOctaveLevels)
                        level(band);
                } else if (r.SpectrumKind == 17) {
                    for (qint16 &band : r.OctaveLevels)
                        level(band);
                }
                break;
            }
            default:
                break; // 28, 29: no item
            }
        }

        if (r.RecordFlags != 0) {
            // The extras follow the last item directly and are again walked in bit order, which
            // puts the checksum of bit 7 after all the others.
            for (int e = 0; e <= 7; ++e) {
                if (!(r.RecordFlags & (1 << e)))
                    continue;
                switch (e) {
                case 0:
                case 3:
                case 4:
                    p += 5;
                    break;
                case 1:
                    p += 4;
                    break;
                case 2:
                    // The first of the five bytes is skipped; the time fills the other four.
                    GetUInt24LE(int(p + 1), b, r.RecordingBreakTime);
                    p += 5;
                    break;
                case 7: {
                    const int kind = structuralByte(b, p++);
                    const qint32 v = GetInt32LE(int(p), b);
                    quint32 c = 0;
                    if (kind == 2) {
                        file.ResultCrcPresent = -1;
                        file.ResultCrcValid = -1;
                        // The sum covers the block from its first byte up to and including the
                        // kind byte, but not the stored checksum. Since the kind byte was found
                        // inside the buffer, every index below p is valid.
                        for (qint64 i = 0; i < p; ++i)
                            c = UpdateCRC16(c, quint8(b[i]));
                    }
                    // For a kind other than 2, c is still 0, so a stored value other than 0 also
                    // clears ValidMask.
                    if (quint32(v) != c) {
                        r.ValidMask = 0;
                        file.ResultCrcValid = 0;
                    }
                    p += 4;
                    break;
                }
                default:
                    break; // 5, 6: no item
                }
            }
        }
        return true;
    } catch (const BeyondBuffer &) {
        ctx.WriteLog(LogTime() + QStringLiteral(": ExtractResultValues: ") + QString::number(SubscriptOutOfRange));
        return false;
    }
}
