#pragma once

#include "link/ReplyReader.h"

#include <QtGlobal>

// The device's and the classic code's truth values.
constexpr qint16 True = -1;
constexpr qint16 False = 0;

// A reply number into a 16-bit item: beyond its range the handler stops with an overflow, which the
// dispatcher logs.
inline qint16 ToInteger(qint64 value) {
    if (value < -32768 || value > 32767)
        throw LinkRuntimeError{6};
    return qint16(value);
}
