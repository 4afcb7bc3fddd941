#include "core/WithheldValues.h"

#include "platform/RegistryStore.h"

static_assert(std::char_traits<char>::length(Withheld::ValidInfoDigestPreset.Placeholder) == 39);

QString WithheldText(RegistryStore &store, const Withheld::Text &value) {
    const auto v = store.value(Withheld::Root, QString::fromLatin1(Withheld::Key), QString::fromLatin1(value.Name));
    if (v && v->type == RegistryStore::REG_SZ)
        return v->text;
    return QString::fromLatin1(value.Placeholder);
}

quint32 WithheldNumber(RegistryStore &store, const Withheld::Number &value) {
    const auto v = store.value(Withheld::Root, QString::fromLatin1(Withheld::Key), QString::fromLatin1(value.Name));
    if (v && v->type == RegistryStore::REG_DWORD)
        return v->dword;
    return value.Placeholder;
}

quint16 MakerVendorId(RegistryStore &store) {
    const QString text = qEnvironmentVariable("KERNO_MAKER_VENDOR_ID").trimmed();
    bool ok = false;
    const uint fromEnv = text.toUInt(&ok, 16);
    if (ok && text.size() == 4)
        return quint16(fromEnv);
    const quint32 stored = WithheldNumber(store, Withheld::VendorId);
    return stored <= 0xFFFF ? quint16(stored) : quint16(Withheld::VendorId.Placeholder);
}

quint16 MakerVendorId() {
    RegistryStore store;
    return MakerVendorId(store);
}
