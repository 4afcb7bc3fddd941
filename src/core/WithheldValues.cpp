/*
 * Fetches a set of constants from a registry store, with a built-in default for each. An absent
 * value falls back silently; one with the wrong type, form or range is also reported through the
 * log callback. The vendor id asks an environment variable before the registry, while the
 * updater's constants are gathered into one struct.
 */
#include "core/WithheldValues.h"

#include "core/CoreContext.h"
#include "platform/Ansi.h"
#include "platform/RegistryStore.h"

#include <cctype>
#include <optional>

// The defaults are returned without the form check that stored values go through, so their lengths
// are checked at compile time. The first value has Length 0: a stored text for it may have any
// length, and only its default is held to 39.
static_assert(std::char_traits<char>::length(Withheld::ValidInfoDigestPreset.Placeholder) == 39);
static_assert(std::char_traits<char>::length(Withheld::BootloaderConnectString.Placeholder) == 16);
static_assert(std::char_traits<char>::length(Withheld::BootloaderKeySeparator.Placeholder) == 1);
static_assert(std::char_traits<char>::length(Withheld::InfoDigestPreset.Placeholder) == 34);

namespace {

std::optional<RegistryStore::Value> withheldStored(RegistryStore &store, const char *name) {
    return store.value(Withheld::Root, QString::fromLatin1(Withheld::Key), QString::fromLatin1(name));
}

void withheldMalformed(const WithheldLog &log, const char *name) {
    if (log)
        log(QStringLiteral(": Constants value %1 is malformed, its placeholder is used").arg(QLatin1String(name)));
}

bool withheldTextFits(const QString &text, const Withheld::Text &value) {
    if (value.Length == 0)
        return true;
    const QByteArray bytes = toAnsi(text);
    // A character Windows-1252 cannot hold becomes "?": the text then is not the one stored.
    if (fromAnsi(bytes) != text || bytes.size() != value.Length)
        return false;
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned they fail the second.
    if (value.PrintableAscii)
        for (char c : bytes)
            if (c < 0x20 || c > 0x7E)
                return false;
    return true;
}

} // namespace

QString WithheldText(RegistryStore &store, const Withheld::Text &value, const WithheldLog &log) {
    const auto v = withheldStored(store, value.Name);
    if (!v)
        return QString::fromLatin1(value.Placeholder);
    if (v->type == RegistryStore::REG_SZ && withheldTextFits(v->text, value))
        return v->text;
    withheldMalformed(log, value.Name);
    return QString::fromLatin1(value.Placeholder);
}

quint32 WithheldNumber(RegistryStore &store, const Withheld::Number &value, const WithheldLog &log) {
    const auto v = withheldStored(store, value.Name);
    if (!v)
        return value.Placeholder;
    bool ok = false;
    // 64 bits wide, so that the text "4294967296" fails the range check below and does not wrap to
    // 0.
    quint64 n = 0;
    if (v->type == RegistryStore::REG_DWORD) {
        n = v->dword;
        ok = true;
    } else if (v->type == RegistryStore::REG_SZ) {
        const QString t = v->text;
        // The digit check is needed because toULongLong by itself would also take a sign or a 0x
        // prefix. Hex text needs all four digits: "00FF" passes, "FF" does not.
        ok = !t.isEmpty() && (!value.Hex || t.size() == 4);
        for (QChar c : t)
            ok = ok && (value.Hex ? std::isxdigit(c.unicode()) && c.unicode() < 128 : c.isDigit() && c.unicode() < 128);
        if (ok)
            n = t.toULongLong(&ok, value.Hex ? 16 : 10);
    }
    // A stored DWORD skips the text checks but not this one: a DescramblerModulus of 0 is refused
    // and 251 is used.
    if (ok && n >= value.Min && n <= value.Max)
        return quint32(n);
    withheldMalformed(log, value.Name);
    return value.Placeholder;
}

namespace {

std::optional<quint16> MakerVendorIdFromEnvironment() {
    const QString text = qEnvironmentVariable("KERNO_MAKER_VENDOR_ID").trimmed();
    bool ok = false;
    const uint fromEnv = text.toUInt(&ok, 16);
    // An unset variable, or a text of another length such as "12A", yields nothing and no log
    // line, and the callers go on to the registry.
    if (ok && text.size() == 4)
        return quint16(fromEnv);
    return std::nullopt;
}

} // namespace

quint16 MakerVendorId(RegistryStore &store, const WithheldLog &log) {
    if (const auto id = MakerVendorIdFromEnvironment())
        return *id;
    return quint16(WithheldNumber(store, Withheld::VendorId, log));
}

quint16 MakerVendorId(CoreContext &ctx) {
    // Asked here already, before ctx.Registry() is called, so the registry is left alone when the
    // variable answers.
    if (const auto id = MakerVendorIdFromEnvironment())
        return *id;
    return MakerVendorId(ctx.Registry().store());
}

quint16 MakerVendorId() {
    // The same early question saves building a RegistryStore that would not be used.
    if (const auto id = MakerVendorIdFromEnvironment())
        return *id;
    RegistryStore store;
    return MakerVendorId(store);
}

UpdaterConstants UpdaterConstants::Read(RegistryStore &store, const WithheldLog &log) {
    UpdaterConstants c;
    // Nothing is lost in toAnsi: these texts have a fixed Length, so a stored one has passed the
    // round trip in withheldTextFits, and the defaults are ASCII.
    c.BootloaderConnectString = toAnsi(WithheldText(store, Withheld::BootloaderConnectString, log));
    c.BootloaderKeySeparator = toAnsi(WithheldText(store, Withheld::BootloaderKeySeparator, log));
    c.InfoDigestPreset = toAnsi(WithheldText(store, Withheld::InfoDigestPreset, log));
    c.DescramblerAddend = WithheldNumber(store, Withheld::DescramblerAddend, log);
    c.DescramblerModulus = WithheldNumber(store, Withheld::DescramblerModulus, log);
    return c;
}

UpdaterConstants UpdaterConstants::Read(const WithheldLog &log) {
    RegistryStore store;
    return Read(store, log);
}
