#pragma once

#include "platform/RegistryStore.h"

#include <QStringList>
#include <QVariant>
#include <stdexcept>

// Raised by the writing operations; callers catch it and log it in their own error handling.
class RegistryError : public std::runtime_error {
public:
    RegistryError(long number, const QString &description)
        : std::runtime_error(description.toStdString()), Number(number), Description(description) {}
    long Number;
    QString Description;
};

// The stateful registry wrapper: callers set ClassKey, SectionKey, ValueKey (and ValueType before a
// write) right before each operation, since a read replaces ValueType with the stored type.
class cRegistry {
public:
    static constexpr long ErrSetFailed = 26001;
    static constexpr long ErrWriteFailed = -2147194455L; // &H800469A9
    static constexpr long ErrEnumerate = -2147194454L;   // &H800469AA

    explicit cRegistry(RegistryStore &store) : m_store(store) {}

    quint32 ClassKey = RegistryStore::HKEY_CURRENT_USER;
    QString SectionKey;
    QString ValueKey;
    long ValueType = RegistryStore::REG_SZ;

    bool KeyExists() const;
    bool ValueExists() const;

    // Read: QString for REG_SZ, REG_EXPAND_SZ (never expanded) and REG_MULTI_SZ; qint32 for the DWORD
    // types; QByteArray (exactly the stored bytes) for the rest. Invalid QVariant when missing.
    QVariant Value();
    // Write by ValueType; throws RegistryError as the original raised its run-time errors.
    void SetValue(const QVariant &v);

    // Fills names (0-based here) with the subkeys of SectionKey; always true unless an error is raised.
    bool EnumerateSections(QStringList &names, int &count);

    RegistryStore &store() { return m_store; }

private:
    QString describe(const QVariant &v) const;
    RegistryStore &m_store;
};
