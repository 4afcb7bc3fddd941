/*
 * Keeps the state and the rules of the setup dialog: the port list, the two default folders and
 * the connection speed. Load() reads them from the registry and fills the list either from a
 * stored fixed list or from the driver's registrations, matched with the devices in the discovery
 * list. PortPicked() and the two Select functions change the choice, and OK() checks and makes the
 * folders before it writes the values back. Load() only collects its messages about replaced
 * folders in NotTaken, so TellNotTaken() has to be called after it to show them.
 */
#include "mainwindow/frmSetup.h"

#include "export/ExportNames.h"
#include "link/AppContext.h"
#include "link/Discovery.h"
#include "platform/FileSystem.h"
#include "platform/FtdiDriver.h"
#include "platform/Prompts.h"

#include <QDir>

namespace {
QString baseKey() {
    return QString::fromLatin1(AppContext::BaseKey);
}
QString programKey() {
    return baseKey() + QStringLiteral("\\Fieldbench");
}
} // namespace

frmSetup::frmSetup(AppContext &ctx, FtdiDriver &driver, const Discovery &discovery)
    : MakerVendorId(discovery.MakerVendorId), m_ctx(ctx), m_driver(driver), m_discovery(discovery) {}

// An unknown variant gives an empty string, which fillRegistrations() takes as a sign to keep the
// text it has. The texts end in a blank because the port follows, as in "(214.1) [COM3]".
QString frmSetup::ModelText(const QString &variant) {
    static const char *const texts[][2] = {
        {"214.1", "ORMEL SLM Kerno (214.1) "},         {"214.2", "ORMEL SLM Kerno-NMS (214.2) "},
        {"214.3", "ORMEL SLM Kerno (214.3) "},         {"214.4", "ORMEL SLM KernoPlus (214.4) "},
        {"214.5", "ORMEL SLM KernoPlus-NMS (214.5) "},
    };
    for (const auto &t : texts)
        if (variant == QLatin1String(t[0]))
            return QString::fromLatin1(t[1]);
    return {};
}

// Returns -1 when the key is not in the list; "com3" finds "COM3".
int frmSetup::entryIndex(const QString &key) const {
    for (int i = 0; i < Entries.size(); ++i)
        if (Entries[i].Key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void frmSetup::fillFixedList() {
    cRegistry &reg = m_ctx.Registry();
    // These keys stay set on the registry object for the calls that follow, so they must be right
    // before KeyExists() or Value() is asked.
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = baseKey() + QStringLiteral("\\NonePlugAndPlay");
    if (!reg.KeyExists())
        return;
    reg.ValueKey = QStringLiteral("Count");
    const qint64 count =
        BoundedFixedPortListCount(m_ctx, reg.Value().toLongLong(), QStringLiteral("frmSetup.Form_Load"));
    // The stored values are numbered from 1: COMPort1, COMPort2 and so on.
    for (qint64 n = 1; n <= count; ++n) {
        reg.SectionKey = baseKey() + QStringLiteral("\\NonePlugAndPlay");
        reg.ValueKey = QStringLiteral("COMPort") + QString::number(n);
        const QVariant v = reg.Value();
        const qint64 p = v.toLongLong();
        // A missing value, a text that is no number (read as 0) and a port outside 1 to 99 are
        // passed over; a gap does not end the loop.
        if (!v.isValid() || p <= 0 || p >= 100)
            continue;
        const QString key = QStringLiteral("COM%1").arg(p);
        if (entryIndex(key) < 0) // a second entry with the same key cannot be added
            Entries.append({key, key, FixedListPort, FixedListPort});
    }
}

void frmSetup::fillRegistrations() {
    // Four hex digits in upper case, to match the driver's names: 0x1a2b becomes "VID_1A2B+PID_".
    // The loop below adds the product ids 2141 to 2145.
    const QString maker = QStringLiteral("VID_%1+PID_").arg(MakerVendorId, 4, 16, QLatin1Char('0')).toUpper();
    QStringList makerIds;
    for (int v = 1; v <= 5; ++v)
        makerIds << maker + QStringLiteral("214%1").arg(v);
    const QString defaultIds = QStringLiteral("VID_0403+PID_6001");

    for (const FtdiDriver::Registration &r : m_driver.Registrations()) {
        // "VID_0403+PID_6001" has 17 characters; whatever follows them in the name plays no part
        // in the comparison.
        const QString head = r.Name.left(17);
        const bool chipDefault = head == defaultIds;
        if (!chipDefault && !makerIds.contains(head))
            continue;
        // The port name is the key of an entry, so a registration without one cannot be listed.
        if (r.PortName.isEmpty())
            continue;
        const QString text = r.FriendlyName.isEmpty() ? QStringLiteral("unknown device") : r.FriendlyName;
        // A second registration for the same port uses the entry already there, so each port is
        // listed once.
        int at = entryIndex(r.PortName);
        if (at < 0) {
            Entries.append({r.PortName, text, RegisteredDevice, RegisteredDevice});
            at = int(Entries.size()) - 1;
        }
        const auto &list = m_discovery.DeviceList;
        // Counting starts at 1, so element 0 of the list is not looked at.
        for (size_t i = 1; i < list.size(); ++i) {
            const DeviceListEntry &d = list[i];
            if (QStringLiteral("COM%1").arg(d.ComPortNumber) != r.PortName || d.FtdiDescription.isEmpty())
                continue;
            // A registration without a matching device keeps the RegisteredDevice image.
            Entries[at].Image = Entries[at].SelImage = AttachedDevice;
            // Under the chip's default id the model text replaces the friendly name if the variant
            // is known; entries with a maker id keep their text.
            const QString model = ModelText(d.ModelVariant);
            if (chipDefault && !model.isEmpty())
                Entries[at].Text = model + QLatin1Char('[') + r.PortName + QLatin1Char(']');
        }
    }
}

// The default stands in only for a missing value; one that exists but is empty comes back empty.
QString frmSetup::readText(const QString &section, const QString &name, const QString &otherwise) {
    cRegistry &reg = m_ctx.Registry();
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = section;
    reg.ValueKey = name;
    return reg.ValueExists() ? reg.Value().toString() : otherwise;
}

QString frmSetup::readFolder(const QString &name, const QString &label, const QString &otherwise) {
    const QString stored = readText(programKey(), name, otherwise);
    // As the start takes it: a stored folder that may not be kept (an older run's relative one) is the default.
    const QString fault = StoredFolderFault(stored);
    if (fault.isEmpty())
        return stored;
    // arg() with all four texts fills the places in one pass, so a "%1" inside a folder name is
    // not replaced.
    NotTaken << QStringLiteral("%1 \"%2\" is not taken: %3! The default \"%4\" is shown in its place.")
                    .arg(label, stored, fault, otherwise);
    return otherwise;
}

void frmSetup::TellNotTaken() {
    if (NotTaken.isEmpty() || !m_ctx.prompts)
        return;
    const QString text = NotTaken.join(QLatin1Char('\n'));
    // Emptied before the box opens, so a call made while it is open does not show the same texts
    // again. Without prompts the list is kept.
    NotTaken.clear();
    m_ctx.prompts->MsgBox(text, Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
}

void frmSetup::Load() {
    // What an earlier Load() left is cleared, so the dialog can be loaded again, and Unload() will
    // act once more.
    Entries.clear();
    SelectedEntry = -1;
    FrameCOMTag.clear();
    m_unloaded = false;

    cRegistry &reg = m_ctx.Registry();
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = baseKey();
    reg.ValueKey = QStringLiteral("DisablePlugAndPlay");
    // Only the value 1 selects the fixed list; other values, 0 included, lead to the
    // registrations.
    if (reg.Value().toLongLong() == 1)
        fillFixedList();
    else
        fillRegistrations();

    NotTaken.clear();
    ExportPath = readFolder(QStringLiteral("DefaultExportDirectory"), QStringLiteral("Default Export Directory"),
                            m_ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/DataExport"));
    ConfigPath = readFolder(QStringLiteral("DefaultConfigurationDirectory"), QStringLiteral("Configuration Directory"),
                            m_ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/Configuration"));

    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = programKey();
    reg.ValueKey = QStringLiteral("FastConnectionSpeed");
    ConnectionSpeed = reg.KeyExists() && reg.Value().toLongLong() == 1;

    // With no entries SelectedEntry stays -1 and FrameCOMTag stays empty, so OK() leaves the
    // stored port as it is.
    if (Entries.isEmpty())
        return;
    // If the stored port is not in the list, the first entry is chosen, and OK() then stores that
    // one.
    int select = 0;
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = baseKey();
    reg.ValueKey = QStringLiteral("COMPort");
    if (reg.ValueExists()) {
        const int stored = entryIndex(QStringLiteral("COM%1").arg(reg.Value().toLongLong()));
        if (stored >= 0)
            select = stored;
    }
    // The entry shown is the one OK confirms, so the preselection counts as a pick.
    PortPicked(select);
}

void frmSetup::PortPicked(int index) {
    if (index < 0 || index >= Entries.size())
        return;
    SelectedEntry = index;
    // Drops the "COM" in front: "COM12" gives "12". An index outside the list has returned above
    // and keeps the earlier pick.
    FrameCOMTag = Entries[index].Key.mid(3);
}

// Returns true only if a folder was chosen. An empty path is filled with the default before that,
// so it can change even when the user cancels.
bool frmSetup::selectFolder(QString &path, const QString &title, const QString &whenEmpty) {
    if (path.isEmpty())
        path = whenEmpty;
    if (!m_ctx.prompts)
        return false;
    // A relative folder (of an older run) is not opened against the working directory.
    const QString start = ExportFolderFault(path).isEmpty() ? path : whenEmpty;
    const QString chosen = m_ctx.prompts->BrowseForFolder(Window, title, Prompts::NormalizeFolderPath(start));
    if (chosen.isEmpty())
        return false;
    path = chosen;
    return true;
}

bool frmSetup::SelectExportPath() {
    // DefaultExportPath is an optional callback; without it there is no fallback folder.
    return selectFolder(ExportPath, QStringLiteral("Select default export directory"),
                        DefaultExportPath ? DefaultExportPath() : QString());
}

bool frmSetup::SelectConfigPath() {
    return selectFolder(ConfigPath, QStringLiteral("Select default configuration directory"),
                        m_ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/Configuration"));
}

// True means refused, so OK() can join the checks with ||: after the first refusal the second
// folder is not examined and one message appears.
bool frmSetup::folderRefused(const QString &label, const QString &folder) {
    const QString refusal = ExportFolderRefusal(label, folder, QStringLiteral("Select"));
    if (refusal.isEmpty())
        return false;
    if (m_ctx.prompts)
        m_ctx.prompts->MsgBox(refusal, Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
    return true;
}

bool frmSetup::folderNotMade(FolderMaking &making, const QString &label, QString &folder) {
    // Normalised first: "/a/b/../c" is "/a/c", and no "b" is made on the way.
    const QString clean = QDir::cleanPath(folder);
    QString why;
    if (making.Make(clean, &why)) {
        // The caller's path takes the normalised form only on success; after a failure it stays as
        // entered, and the message names it that way.
        folder = clean;
        return false;
    }
    if (m_ctx.prompts)
        m_ctx.prompts->MsgBox(FolderNotTaken(label, folder, why, QStringLiteral("Select")), Prompts::vbOKOnly,
                              QString::fromLatin1(AppContext::ProgramName));
    return true;
}

// Both folders are checked before either is made, and the registry is written last. False means
// that a folder was turned down; a failed write throws RegistryError instead, so the caller has to
// be ready for both.
bool frmSetup::OK() {
    // A relative folder would be read against wherever the program happens to be started.
    if (folderRefused(QStringLiteral("Default Export Directory"), ExportPath) ||
        folderRefused(QStringLiteral("Configuration Directory"), ConfigPath))
        return false;
    // Both folders are made, or neither is.
    FolderMaking making;
    if (folderNotMade(making, QStringLiteral("Default Export Directory"), ExportPath) ||
        folderNotMade(making, QStringLiteral("Configuration Directory"), ConfigPath))
        return false;
    cRegistry &reg = m_ctx.Registry();
    const auto write = [&reg](const QString &section, const QString &name, long type, const QVariant &value) {
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = section;
        reg.ValueKey = name;
        reg.ValueType = type;
        reg.SetValue(value);
    };
    RegistryStore::Batch batch(reg.store());
    write(programKey(), QStringLiteral("DefaultExportDirectory"), RegistryStore::REG_SZ, ExportPath);
    write(programKey(), QStringLiteral("DefaultConfigurationDirectory"), RegistryStore::REG_SZ, ConfigPath);
    write(programKey(), QStringLiteral("FastConnectionSpeed"), RegistryStore::REG_DWORD, ConnectionSpeed ? 1 : 0);
    // An empty tag means that no port was picked, and the stored one is kept.
    if (!FrameCOMTag.isEmpty())
        write(baseKey(), QStringLiteral("COMPort"), RegistryStore::REG_DWORD, FrameCOMTag.toInt());
    // The writes above belong to one batch, so their success is asked for once, here.
    if (!batch.finish())
        throw RegistryError(cRegistry::ErrWriteFailed, reg.store().filePath());
    return true;
}

void frmSetup::Unload() {
    if (m_unloaded)
        return;
    // Set before the callback runs, so an Unload() called from within it returns at once.
    m_unloaded = true;
    if (InitApplication)
        InitApplication();
}
