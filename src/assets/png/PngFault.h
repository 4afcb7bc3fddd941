#pragma once

#include <QtGlobal>

// Why a PNG read stopped. Overflow and Range carry the run-time error numbers (6, 9) the callers log;
// a code-table error has no number, its text goes to the caller instead.
// A file or resource that cannot be read gives 53 or 326.
enum class PngFault { None = 0, Overflow = 6, Range = 9, FileNotFound = 53, ResourceNotFound = 326, CodeTable = -1 };

// Thrown inside the reader and caught at its public methods, which turn it into a failure result.
struct PngError {
    PngFault Fault;
};

// Header values size every buffer; nothing beyond these is ever allocated.
inline constexpr qint64 kPngMaxBufferBytes = qint64(64) << 20;
inline constexpr qint32 kPngMaxSide = 16384;

// Throws the overflow error when a buffer of this many bytes would pass the cap.
inline qint64 PngCheckedSize(qint64 bytes) {
    if (bytes < 0 || bytes > kPngMaxBufferBytes)
        throw PngError{PngFault::Overflow};
    return bytes;
}
