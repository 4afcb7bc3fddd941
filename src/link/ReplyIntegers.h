#pragma once

#include "link/ReplyReader.h"

#include <QtGlobal>

// A reply number into a 16-bit item: beyond its range the handler stops with an overflow, which the
// dispatcher logs.
inline qint16 ToInteger(qint64 value)
{
    if (value < -32768 || value > 32767)
        throw LinkRuntimeError{6};
    return qint16(value);
}
