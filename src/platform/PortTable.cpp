/*
 * Keeps two tables in the store: node to COM number under MapKey, and USB serial number to COM
 * number under UsbKey. refreshUsb scans the tty nodes, gives each serial its number from UsbKey or
 * a new one, and brings MapKey into line, so that an adapter keeps its number under another node
 * name. nodeForPort refreshes first; portForNode, ports and setMapping work on what is stored.
 */
#include "platform/PortTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {
constexpr auto HKLM = RegistryStore::HKEY_LOCAL_MACHINE;

QString readFirstLine(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readLine()).trimmed();
}

RegistryStore::Value comValue(int number) {
    RegistryStore::Value v;
    v.type = RegistryStore::REG_SZ;
    v.text = QStringLiteral("COM%1").arg(number);
    return v;
}
} // namespace

PortTable::PortTable(RegistryStore &store, QString sysRoot) : m_store(store), m_sysRoot(std::move(sysRoot)) {
    if (m_sysRoot.isEmpty())
        m_sysRoot = qEnvironmentVariable("KERNO_SYSFS_ROOT");
}

// 0 stands for no number, so callers test for more than 0: "com12" gives 12, while "COM0", "COMx"
// and "LPT1" give 0.
int PortTable::comNumber(const QString &text) {
    if (!text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = text.mid(3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QList<std::pair<QString, int>> PortTable::mappings() {
    QList<std::pair<QString, int>> out;
    for (const QString &name : m_store.valueNames(HKLM, MapKey)) {
        const auto v = m_store.value(HKLM, MapKey, name);
        if (v && comNumber(v->text) > 0)
            out.append({name, comNumber(v->text)});
    }
    return out;
}

QString PortTable::nodeForPort(int number) {
    refreshUsb();
    QString fallback;
    // Several nodes may hold the same number, so one that exists is preferred; failing that, the
    // first mapped node is returned though absent, and only an unmapped number gives an empty
    // text.
    for (const auto &[node, n] : mappings()) {
        if (n != number)
            continue;
        if (QFileInfo::exists(node))
            return node;
        if (fallback.isEmpty())
            fallback = node;
    }
    return fallback;
}

int PortTable::portForNode(const QString &node) {
    const auto v = m_store.value(HKLM, MapKey, node);
    return v ? comNumber(v->text) : 0;
}

bool PortTable::setMapping(const QString &node, int number) {
    bool saved = true;
    // mappings returns a list of its own, so deleting from the store does not disturb the loop.
    // The call stands before && so that a failed deletion does not keep the next from being tried.
    for (const auto &[other, n] : mappings()) {
        if (n == number && other.compare(node, Qt::CaseInsensitive) != 0)
            saved = m_store.deleteValue(HKLM, MapKey, other) && saved;
    }
    return m_store.setValue(HKLM, MapKey, node, comValue(number)) && saved;
}

bool PortTable::removeMapping(const QString &node) {
    return m_store.deleteValue(HKLM, MapKey, node);
}

QList<int> PortTable::ports() {
    QList<int> out;
    for (const auto &m : mappings())
        if (!out.contains(m.second))
            out.append(m.second);
    std::sort(out.begin(), out.end());
    return out;
}

void PortTable::refreshUsb() {
    const QList<UsbNode> nodes = scanUsbSerial(m_sysRoot);
    if (nodes.isEmpty())
        return;
    // A number that cannot be saved is kept for this run only; its holder is told once all are given.
    bool saved = true;
    // Numbers remembered for unplugged adapters count as taken too, so a new one is not given
    // theirs. With 1 and 3 in use, two new adapters get 2 and 4.
    QSet<int> used;
    for (const auto &m : mappings())
        used.insert(m.second);
    for (const QString &serial : m_store.valueNames(HKLM, UsbKey)) {
        if (const auto v = m_store.value(HKLM, UsbKey, serial))
            used.insert(comNumber(v->text));
    }
    for (const UsbNode &u : nodes) {
        int number = 0;
        if (const auto v = m_store.value(HKLM, UsbKey, u.serial))
            number = comNumber(v->text);
        if (number == 0) {
            number = 1;
            while (used.contains(number))
                ++number;
            used.insert(number);
            saved = m_store.setValue(HKLM, UsbKey, u.serial, comValue(number)) && saved;
        }
        if (portForNode(u.node) != number) {
            // The device may come back under another node name: drop the mapping it left behind.
            for (const auto &[other, n] : mappings()) {
                // Only a node that is gone loses the number here; one still present keeps its
                // mapping beside the new one.
                if (n == number && !QFileInfo::exists(other))
                    saved = m_store.deleteValue(HKLM, MapKey, other) && saved;
            }
            saved = m_store.setValue(HKLM, MapKey, u.node, comValue(number)) && saved;
        }
    }
    if (!saved && m_saveFailed)
        m_saveFailed();
}

QList<PortTable::UsbNode> PortTable::scanUsbSerial(const QString &sysRoot) {
    QList<UsbNode> out;
    QDir ttyDir(sysRoot + QStringLiteral("/sys/class/tty"));
    const QStringList names =
        ttyDir.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::Dirs | QDir::System, QDir::Name);
    for (const QString &name : names) {
        // Walk up from the tty to the USB device that carries the serial number.
        QString dir = QFileInfo(ttyDir.filePath(name)).canonicalFilePath();
        QString serial;
        // canonicalFilePath resolves the link in /sys/class/tty to the device's real directory,
        // and is empty for a broken link. idVendor marks the USB device's own directory; without a
        // serial there, the node is left out.
        while (!dir.isEmpty() && dir != QLatin1String("/") && dir.startsWith(sysRoot)) {
            if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
                serial = readFirstLine(dir + QStringLiteral("/serial"));
                break;
            }
            dir = QFileInfo(dir).path();
        }
        if (!serial.isEmpty())
            out.append({sysRoot + QStringLiteral("/dev/") + name, serial});
    }
    return out;
}
