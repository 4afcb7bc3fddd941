#pragma once

#include "platform/RegistryStore.h"

#include <QList>
#include <QString>
#include <functional>

// COM port numbers and device nodes, kept where Windows keeps them: in the local machine's
// "HARDWARE\DEVICEMAP\SERIALCOMM" (value name = device node, data = "COM" and the number).
// Any node can be mapped by a value there; USB serial nodes are added when first seen with the
// lowest free number and keep it, remembered by their USB serial number.
class PortTable {
public:
    static constexpr const char *MapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
    static constexpr const char *UsbKey = "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";

    struct UsbNode {
        QString node;   // device node path
        QString serial; // USB serial number
    };

    // sysRoot empty: $KERNO_SYSFS_ROOT (or the real system) is scanned for USB serial nodes.
    explicit PortTable(RegistryStore &store, QString sysRoot = QString());

    // The device node of a port number; empty when none. USB nodes are refreshed first.
    QString nodeForPort(int number);
    // 0 when the node is not mapped.
    int portForNode(const QString &node);
    // Maps the node to the number, replacing what either had; false when that could not be saved.
    bool setMapping(const QString &node, int number);
    bool removeMapping(const QString &node);
    // Every mapped number, ascending.
    QList<int> ports();

    // Gives every present USB serial node its number. When the settings file cannot be saved, the numbers hold
    // for this run and the save-failed notice is called.
    void refreshUsb();
    void setSaveFailedNotice(std::function<void()> notice) { m_saveFailed = std::move(notice); }
    static QList<UsbNode> scanUsbSerial(const QString &sysRoot);

private:
    static int comNumber(const QString &text);
    QList<std::pair<QString, int>> mappings();

    RegistryStore &m_store;
    QString m_sysRoot;
    std::function<void()> m_saveFailed;
};
