/*
 * Reads the vendor id from the environment at each call, falling back to the placeholder.
 */
#include "platform/MakerIds.h"

#include <QString>

quint16 MakerVendorId() {
    const QString text = qEnvironmentVariable("KERNO_MAKER_VENDOR_ID").trimmed();
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok || text.size() != 4)
        return PlaceholderMakerVendorId;
    return quint16(value);
}
