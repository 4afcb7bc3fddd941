#pragma once

#include <QtGlobal>

#include <optional>

// The flash pages of the target's image area, as the device's memory map gives them. The CI2 tuning
// counts pages with it; the firmware archive code provides the real one.
class FlashPages {
public:
    virtual ~FlashPages() = default;
    // Bytes a page.
    virtual qint32 PageSize() const = 0;
    // Pages that n bytes take; nothing when the count does not fit in 16 bits (or there are no pages).
    virtual std::optional<qint16> GetPageCount(qint32 n) const = 0;
};
