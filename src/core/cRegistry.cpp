/*
 * Reads, writes and lists registry entries through a RegistryStore, using the key, section and
 * value name that the caller has put in the object's fields. Value and SetValue are linked by
 * ValueType: a successful read sets it to the stored type, and a write chooses its conversion by
 * it. A write creates the key first, then converts the QVariant and stores it.
 */
#include "core/cRegistry.h"

#include <QRegularExpression>

bool cRegistry::KeyExists() const {
    return m_store.keyExists(ClassKey, SectionKey);
}

bool cRegistry::ValueExists() const {
    return m_store.value(ClassKey, SectionKey, ValueKey).has_value();
}

QVariant cRegistry::Value() {
    const auto v = m_store.value(ClassKey, SectionKey, ValueKey);
    if (!v)
        return QVariant();
    // Reached only when the value exists, so a missing value leaves ValueType as the caller set
    // it.
    ValueType = v->type;
    switch (v->type) {
    case RegistryStore::REG_SZ:
    case RegistryStore::REG_EXPAND_SZ:
    case RegistryStore::REG_MULTI_SZ:
        return v->text;
    case RegistryStore::REG_DWORD:
    case RegistryStore::REG_DWORD_BIG_ENDIAN:
        return QVariant::fromValue<qint32>(qint32(v->dword));
    default:
        return v->bytes;
    }
}

// The three texts go in with a single arg call, so a %1 inside a name or value is not taken for a
// placeholder.
QString cRegistry::describe(const QVariant &v) const {
    return QStringLiteral("Failed to set registry value Key: '%1',Section: '%2',Key: '%3' to value: '%4'")
        .arg(qint32(ClassKey))
        .arg(SectionKey, ValueKey, v.toString());
}

void cRegistry::SetValue(const QVariant &v) {
    if (!m_store.createKey(ClassKey, SectionKey))
        throw RegistryError(ErrSetFailed, describe(v));
    RegistryStore::Value out;
    switch (ValueType) {
    case RegistryStore::REG_SZ:
    case RegistryStore::REG_EXPAND_SZ: {
        out.text = v.toString();
        // A "%" with at least one character before a second "%" marks an expandable text.
        static const QRegularExpression expandable(QStringLiteral("%.+%"),
                                                   QRegularExpression::DotMatchesEverythingOption);
        // The text decides the type, whichever of the two ValueType holds: %TEMP% becomes
        // REG_EXPAND_SZ, while 50% and %% stay REG_SZ.
        out.type = expandable.match(out.text).hasMatch() ? RegistryStore::REG_EXPAND_SZ : RegistryStore::REG_SZ;
        break;
    }
    case RegistryStore::REG_BINARY:
        if (v.typeId() != QMetaType::QByteArray)
            throw RegistryError(ErrSetFailed, QStringLiteral("Application-defined or object-defined error"));
        out.type = RegistryStore::REG_BINARY;
        out.bytes = v.toByteArray();
        break;
    case RegistryStore::REG_DWORD:
    case RegistryStore::REG_DWORD_BIG_ENDIAN:
        switch (v.typeId()) {
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            break;
        default:
            return; // other types are silently not written
        }
        out.type = RegistryStore::REG_DWORD;
        // Keeps the low 32 bits: -1 is stored as 0xFFFFFFFF, and Value reads it back as -1.
        out.dword = quint32(v.toLongLong());
        break;
    default:
        throw RegistryError(ErrWriteFailed, describe(v));
    }
    if (!m_store.setValue(ClassKey, SectionKey, ValueKey, out))
        throw RegistryError(ErrWriteFailed, describe(v));
}

bool cRegistry::EnumerateSections(QStringList &names, int &count) {
    names = m_store.subKeys(ClassKey, SectionKey);
    count = int(names.size());
    return true;
}
