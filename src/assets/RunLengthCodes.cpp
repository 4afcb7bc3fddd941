#include "assets/ImageFunctions.h"
#include "assets/SlotBytes.h"

using namespace slotbytes;

namespace {

// The RGB565 picture as a sequence of pixels; a pixel is its two stored bytes.
class Pixels {
public:
    explicit Pixels(const QByteArray &bytes) : m_bytes(bytes) {
        if (bytes.size() < 2 || bytes.size() % 2 != 0)
            throw Trapped{ErrSubscript};
    }
    qint64 count() const { return m_bytes.size() / 2; }
    quint16 at(qint64 i) const { return quint16(uchar(m_bytes[2 * i]) | uchar(m_bytes[2 * i + 1]) << 8); }
    // Appends count pixels from first on, as stored.
    void copy(QByteArray &out, qint64 first, qint64 count) const {
        out.append(m_bytes.constData() + 2 * first, 2 * count);
    }

private:
    const QByteArray &m_bytes;
};

void PutWord(QByteArray &out, quint32 value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void SetWord(QByteArray &out, qint64 at, quint32 value) {
    out[at] = char(value & 0xFF);
    out[at + 1] = char((value >> 8) & 0xFF);
}

} // namespace

int ImageFunctions::CompressImage_CI() {
    try {
        const Pixels pixels(ImageOutput);
        QByteArray out;
        out.reserve(ImageOutput.size() + 1000);
        const quint16 key = pixels.at(0);
        PutWord(out, key);
        qint64 run = 0;      // key pixels of the current run
        qint64 literals = 0; // pixels in the open literal field
        qint64 saved = 0;    // the literal count when the current run began
        qint64 field = 0;    // position of the open literal count
        bool firstRun = true;
        for (qint64 i = 0; i < pixels.count(); ++i) {
            const quint16 p = pixels.at(i);
            if (p == key) {
                if (literals > 0) {
                    SetWord(out, field, quint32(literals));
                    saved = literals;
                    literals = 0;
                    run = 0;
                }
                ++run;
            } else {
                if (run > 2 || (run > 0 && firstRun)) {
                    PutWord(out, quint32(run));
                    field = out.size();
                    PutWord(out, 0);
                    firstRun = false;
                    literals = 0;
                } else if (run > 0) {
                    // One or two key pixels between literals stay literals of the open field.
                    for (qint64 k = 0; k < run; ++k)
                        PutWord(out, key);
                    literals = saved + run;
                }
                run = 0;
                ++literals;
                PutWord(out, p);
            }
            if (run > 0xFFFF || literals > 0xFFFF) {
                if (m_log)
                    m_log(QStringLiteral(": mImageFunctions.CompressImage_CI.Problem: "
                                         "Run longer than 65535 pixels, image stored as RGB565!"));
                return CIDoesNotFit;
            }
        }
        if (run > 0)
            PutWord(out, quint32(run)); // the closing run is always a run
        if (literals > 0)
            SetWord(out, field, quint32(literals));
        ImageOutput = out;
        return 1;
    } catch (const Trapped &e) {
        logError("CompressImage_CI", e.Number);
        return 0;
    }
}

int ImageFunctions::CompressImage_CI2(const qint16 &RunThreshold) {
    try {
        constexpr qint64 MaxCount = 0x7FFF;
        const Pixels pixels(ImageOutput);
        const qint64 count = pixels.count();
        const qint64 threshold = RunThreshold;
        QByteArray out;
        out.reserve(ImageOutput.size() + ImageOutput.size() / MaxCount * 2 + 16);
        auto literalBlock = [&](qint64 first, qint64 n) {
            PutWord(out, quint32(n));
            pixels.copy(out, first, n);
        };
        auto runBlock = [&](qint64 n, quint16 pixel) {
            PutWord(out, quint32(n) | 0x8000);
            PutWord(out, pixel);
        };

        quint16 previous = pixels.at(0);
        qint64 run = 0;     // equal pixels ending at the current one
        qint64 pending = 0; // pixels not yet written; they end at the current one
        bool inRun = false;
        for (qint64 i = 0; i < count; ++i) {
            const quint16 p = pixels.at(i);
            ++pending;
            if (p == previous) {
                ++run;
                if (run > threshold && !inRun) {
                    inRun = true;
                    pending -= run;
                    if (pending > 0)
                        literalBlock(i - run - pending + 1, pending);
                    pending = 0;
                }
                if (run == MaxCount + 1) {
                    runBlock(MaxCount, previous);
                    inRun = false;
                    pending = 1;
                    run = 1;
                } else if (!inRun && pending == MaxCount + 1) {
                    // A literal block holds at most 0x7FFF pixels, also inside a short run.
                    literalBlock(i - MaxCount, MaxCount);
                    pending = 1;
                    run = 1;
                }
            } else {
                if (inRun) {
                    runBlock(run, previous);
                    inRun = false;
                    pending = 1;
                } else if (pending == MaxCount + 1) {
                    literalBlock(i - MaxCount, MaxCount);
                    pending = 1;
                }
                previous = p;
                run = 1;
            }
        }
        if (inRun) // the same as a run above the threshold, and right for thresholds below 1 too
            runBlock(run, previous);
        else
            literalBlock(count - pending, pending);
        CI2Output = out;
        return 1;
    } catch (const Trapped &e) {
        logError("CompressImage_CI2", e.Number);
        return 0;
    }
}
