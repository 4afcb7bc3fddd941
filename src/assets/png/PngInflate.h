#pragma once

#include "assets/png/PngFault.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

// Raw deflate decoder of the PNG reader. Only complete codes are taken; distance codes 30 and 31 are
// accepted (14 extra bits). The output never grows past the expected size + 100 bytes.
class PngInflate {
public:
    struct Result {
        qint32 Status = 0;               // 0 done or cut at the limit, -1 stopped, -2 stored length mismatch
        PngFault Fault = PngFault::None; // Range: broken stream; CodeTable: Buffer unchanged
    };

    static constexpr const char *CodeTableMessage = "Error in tree creation (Static)";

    // Decodes the deflate stream in Buffer; on return Buffer holds the decoded bytes, except after a
    // code-table error, when it keeps the compressed bytes. Sizes past the cap give the overflow error.
    Result Inflate(QByteArray &Buffer, qint32 ExpectedSize);

    // One decoding table: a root level and, behind it, second levels for the longer codes.
    struct Table {
        std::vector<uint32_t> Entries;
        unsigned RootBits = 0;
        unsigned Longest = 0;
    };

private:
    Table FixedLiterals;
    Table FixedDistances;
    bool FixedBuilt = false;
    Table Literals;
    Table Distances;
    Table CodeLengths;

    friend struct InflateRun;
};
