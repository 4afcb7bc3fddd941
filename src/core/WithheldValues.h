#pragma once

#include <QString>
#include <QtGlobal>

class RegistryStore;

// The values the maker does not publish. Each has a placeholder default of the right form, defined here
// once; the real value, where a machine has it, is read (never written) from the registry key below.
// A new value is one line in the list of its kind.
namespace Withheld {

inline constexpr quint32 Root = 0x80000002u; // HKEY_LOCAL_MACHINE
inline constexpr const char *Key = "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Constants";

struct Text {
    const char *Name;
    const char *Placeholder;
};
struct Number {
    const char *Name;
    quint32 Placeholder;
};

// Texts (REG_SZ).
// 39 ASCII characters ending in a comma; sidecars written with it validate only in this program.
inline constexpr Text ValidInfoDigestPreset{"ValidInfoDigestPreset", "KERNO-VALIDINFO-PLACEHOLDER-PRESET-000,"};

// Numbers (REG_DWORD).
// The maker's USB vendor id; the environment variable KERNO_MAKER_VENDOR_ID overrides it (MakerVendorId).
inline constexpr Number VendorId{"VendorId", 0xFFFF};

} // namespace Withheld

// The registry's value when it is there with the right type, else the placeholder.
QString WithheldText(RegistryStore &store, const Withheld::Text &value);
quint32 WithheldNumber(RegistryStore &store, const Withheld::Number &value);

// The maker's USB vendor id: KERNO_MAKER_VENDOR_ID (four hexadecimal digits), else the registry's
// "VendorId" up to 0xFFFF, else the placeholder. Reads the registry file of this user's configuration.
quint16 MakerVendorId();
quint16 MakerVendorId(RegistryStore &store);
