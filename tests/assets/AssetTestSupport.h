#pragma once

#include "assets/AssetLog.h"
#include "assets/FlashPages.h"

#include <QByteArray>
#include <QStringList>
#include <QtEndian>

#include <optional>
#include <vector>

// Collects the error lines the asset code writes.
struct LogLines {
    QStringList lines;
    AssetLog sink() {
        return [this](const QString &text) { lines << text; };
    }
};

// Pages as the target's memory map counts them: whole pages, a count past 16 bits does not fit.
class TestPages : public FlashPages {
public:
    explicit TestPages(qint32 pageSize = 256) : m_size(pageSize) {}
    qint32 PageSize() const override { return m_size; }
    std::optional<qint16> GetPageCount(qint32 n) const override {
        if (m_size <= 0)
            return std::nullopt;
        const qint64 count = n / m_size + (n % m_size ? 1 : 0);
        if (count > 32767)
            return std::nullopt;
        return qint16(count);
    }

private:
    qint32 m_size;
};

inline void AppendLE(QByteArray &b, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A bitmap file: 14-byte file header, 40-byte info header, then the pixel array as given.
inline QByteArray BitmapSlot(qint32 width, qint32 height, quint16 bits, const QByteArray &pixelArray) {
    QByteArray b("BM");
    AppendLE(b, quint32(54 + pixelArray.size()), 4);
    AppendLE(b, 0, 4);
    AppendLE(b, 54, 4);
    AppendLE(b, 40, 4);
    AppendLE(b, quint32(width), 4);
    AppendLE(b, quint32(height), 4);
    AppendLE(b, 1, 2);
    AppendLE(b, bits, 2);
    b.append(QByteArray(24, '\0'));
    return b + pixelArray;
}

struct Rgb {
    quint8 r, g, b;
    bool operator==(const Rgb &) const = default;
};

// A 24-bit bitmap of a picture given top row first.
inline QByteArray Bitmap24(qint32 width, qint32 height, const std::vector<Rgb> &topDown) {
    QByteArray rows;
    const int padding = (4 - (width * 3) % 4) % 4;
    for (qint32 y = height - 1; y >= 0; --y) {
        for (qint32 x = 0; x < width; ++x) {
            const Rgb &p = topDown[size_t(y) * width + x];
            rows.append(char(p.b)).append(char(p.g)).append(char(p.r));
        }
        rows.append(QByteArray(padding, '\0'));
    }
    return BitmapSlot(width, height, 24, rows);
}

inline QByteArray Rgb565Of(const std::vector<Rgb> &pixels) {
    QByteArray out;
    for (const Rgb &p : pixels) {
        const quint16 v = quint16((p.r >> 3) << 11 | (p.g >> 2) << 5 | (p.b >> 3));
        AppendLE(out, v, 2);
    }
    return out;
}

inline QByteArray Words(std::initializer_list<quint16> words) {
    QByteArray out;
    for (quint16 w : words)
        AppendLE(out, w, 2);
    return out;
}

inline quint16 WordAt(const QByteArray &b, qint64 at) {
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

// The device's reading of a CI stream of the given number of pixels; empty when the stream is not
// well formed (a zero literal count, bytes missing or left over).
inline std::optional<std::vector<quint16>> DecodeCI(const QByteArray &ci, qint64 pixels) {
    std::vector<quint16> out;
    qint64 at = 0;
    auto word = [&](quint16 &w) {
        if (at + 2 > ci.size())
            return false;
        w = WordAt(ci, at);
        at += 2;
        return true;
    };
    quint16 key, count;
    if (!word(key))
        return std::nullopt;
    while (qint64(out.size()) < pixels) {
        if (!word(count))
            return std::nullopt;
        out.insert(out.end(), count, key);
        if (qint64(out.size()) >= pixels)
            break;
        if (!word(count) || count == 0)
            return std::nullopt;
        for (quint16 i = 0; i < count; ++i) {
            quint16 p;
            if (!word(p))
                return std::nullopt;
            out.push_back(p);
        }
    }
    if (qint64(out.size()) != pixels || at != ci.size())
        return std::nullopt;
    return out;
}

// The device's reading of a CI2 stream; empty when a block is malformed.
inline std::optional<std::vector<quint16>> DecodeCI2(const QByteArray &ci2) {
    std::vector<quint16> out;
    qint64 at = 0;
    while (at < ci2.size()) {
        if (at + 4 > ci2.size())
            return std::nullopt;
        const quint16 head = WordAt(ci2, at);
        at += 2;
        const quint16 count = head & 0x7FFF;
        if (count == 0)
            return std::nullopt;
        if (head & 0x8000) {
            out.insert(out.end(), count, WordAt(ci2, at));
            at += 2;
        } else {
            if (at + 2 * count > ci2.size())
                return std::nullopt;
            for (quint16 i = 0; i < count; ++i, at += 2)
                out.push_back(WordAt(ci2, at));
        }
    }
    return out;
}

inline std::vector<quint16> PixelsOf(const QByteArray &rgb565) {
    std::vector<quint16> out;
    for (qint64 i = 0; i + 1 < rgb565.size(); i += 2)
        out.push_back(WordAt(rgb565, i));
    return out;
}
