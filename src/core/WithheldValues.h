#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

class RegistryStore;
struct CoreContext;

// The values the maker does not publish. Each has a placeholder default of the right form, defined here
// once; the real value, where a machine has it, is read (never written) from the registry key below.
// A new value is one line in the list of its kind.
namespace Withheld {

inline constexpr quint32 Root = 0x80000002u; // HKEY_LOCAL_MACHINE
inline constexpr const char *Key = "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Constants";

// A REG_SZ value. Length 0 takes any text; otherwise exactly that many characters (Windows-1252 codes),
// printable ASCII only where asked.
struct Text {
    const char *Name;
    const char *Placeholder;
    int Length = 0;
    bool PrintableAscii = false;
};
// A number: REG_DWORD, or REG_SZ as decimal digits (four hexadecimal digits where Hex is set).
struct Number {
    const char *Name;
    quint32 Placeholder;
    quint32 Min = 0;
    quint32 Max = 0xFFFFFFFFu;
    bool Hex = false;
};

// Texts.
// 39 ASCII characters ending in a comma; sidecars written with it validate only in this program.
inline constexpr Text ValidInfoDigestPreset{"ValidInfoDigestPreset", "KERNO-VALIDINFO-PLACEHOLDER-PRESET-000,"};
// The updater's bootloader greeting answer key and archive descrambler key.
inline constexpr Text BootloaderConnectString{"BootloaderConnectString", "KERNO-BOOT-PLCHD", 16};
inline constexpr Text BootloaderKeySeparator{"BootloaderKeySeparator", "|", 1};
// The start of every firmware information block's digest.
inline constexpr Text InfoDigestPreset{"InfoDigestPreset", "KERNO-INFO-PLACEHOLDER-PRESET-0000", 34, true};

// Numbers.
// The maker's USB vendor id; the environment variable KERNO_MAKER_VENDOR_ID overrides it (MakerVendorId).
inline constexpr Number VendorId{"VendorId", 0xFFFF, 0, 0xFFFF, true};
// The archive descrambler's position addend and modulus.
inline constexpr Number DescramblerAddend{"DescramblerAddend", 7};
inline constexpr Number DescramblerModulus{"DescramblerModulus", 251, 1, 256};

} // namespace Withheld

// Receives one line (without date and time) naming a malformed value.
using WithheldLog = std::function<void(const QString &)>;

// The registry's value when it is there and well formed, else the placeholder; a malformed value (wrong
// type, form or range) also writes a log line naming it.
QString WithheldText(RegistryStore &store, const Withheld::Text &value, const WithheldLog &log = {});
quint32 WithheldNumber(RegistryStore &store, const Withheld::Number &value, const WithheldLog &log = {});

// The maker's USB vendor id: KERNO_MAKER_VENDOR_ID (four hexadecimal digits), else the registry's
// "VendorId", else the placeholder. The program's own registry is used only when the variable does not answer.
quint16 MakerVendorId(CoreContext &ctx);
// For the tools, which keep no registry: the user's registry file is read when the variable does not answer.
quint16 MakerVendorId();
quint16 MakerVendorId(RegistryStore &store, const WithheldLog &log = {});

// The withheld values Flashdock and its test tools use, read once.
struct UpdaterConstants {
    QByteArray BootloaderConnectString; // Windows-1252 bytes
    QByteArray BootloaderKeySeparator;
    QByteArray InfoDigestPreset;
    quint32 DescramblerAddend = Withheld::DescramblerAddend.Placeholder;
    quint32 DescramblerModulus = Withheld::DescramblerModulus.Placeholder;

    static UpdaterConstants Read(RegistryStore &store, const WithheldLog &log = {});
    // The user's registry file.
    static UpdaterConstants Read(const WithheldLog &log = {});
};
