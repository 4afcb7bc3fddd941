#pragma once

#include <QtGlobal>

// The maker's own USB vendor id is not published. This placeholder stands in for it everywhere the
// program compares it; the environment variable KERNO_MAKER_VENDOR_ID (four hexadecimal digits)
// replaces it without a rebuild.
constexpr quint16 PlaceholderMakerVendorId = 0xFFFF;

quint16 MakerVendorId();
