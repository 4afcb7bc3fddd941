/*
 * Finds the attached meters, chooses one and opens its serial port at start-up, or sends the user
 * to the settings when that fails. InitApplication drives the run: a registry switch decides
 * whether DeviceList is built from a fixed port list or by GetDeviceList from the FTDI driver. On
 * the driver path the list must be built first, because FindDeviceCOMPort only fills port and name
 * into an entry that is already there. Both paths leave their outcome in SelectedDevice, an index
 * into DeviceList where 0 means none. If it is still 0 at the end, the port stored in the registry
 * becomes the only entry.
 */
#include "link/Discovery.h"

#include "core/Log.h"
#include "link/AppContext.h"
#include "link/MainForm.h"
#include "link/frmCOMx.h"
#include "platform/FtdiDriver.h"
#include "platform/Prompts.h"
#include "platform/SerialPort.h"

namespace {
// Vendor id in the upper 16 bits, product id in the lower 16, the same layout as DeviceInfo::ID.
// It is the pair that FindDeviceCOMPort spells as VID_0403+PID_6001.
constexpr quint32 FtdiDefaultId = 0x04036001;

// The text ends at the first zero byte, so whatever follows it in the field is dropped. A field
// without a zero byte is taken whole.
QString beforeNul(const QByteArray &field) {
    const qsizetype nul = field.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? field : field.left(nul));
}

// The number in front of the text, as the classic Val reads a port name's digits; 0 when none.
int leadingNumber(const QString &text) {
    // 64 bits leave room for one digit too many: n is at most 2147483647 before a step, so the
    // product still fits and the check below sees the overflow before the cast to int.
    qint64 n = 0;
    for (const QChar c : text.trimmed()) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        n = n * 10 + (c.unicode() - '0');
        if (n > 0x7FFFFFFF)
            return 0;
    }
    return int(n);
}
} // namespace

// Counts up to the limit come back unchanged and unlogged, zero and negative ones too; the
// caller's loop from 1 then does not run. A count of 300 is logged and becomes 256.
qint64 BoundedFixedPortListCount(const AppContext &ctx, qint64 count, const QString &procedure) {
    if (count <= FixedPortListLimit)
        return count;
    ctx.WriteLog(LogTime() + QStringLiteral(": ") + procedure + QStringLiteral(": NonePlugAndPlay\\Count ") +
                 QString::number(count) + QStringLiteral(" is beyond ") + QString::number(FixedPortListLimit) +
                 QStringLiteral(", only the first ") + QString::number(FixedPortListLimit) +
                 QStringLiteral(" entries are read"));
    return FixedPortListLimit;
}

// The leading :: picks the free function, since the member has the same name. The member is
// declared before m_ctx and so initialised before it, which is why the parameter ctx is passed and
// not m_ctx.
Discovery::Discovery(AppContext &ctx, FtdiDriver &driver, frmCOMx &com)
    : MakerVendorId(::MakerVendorId(ctx)), m_ctx(ctx), m_driver(driver), m_com(com) {}

// Progress lines appear only at a DebugLevel above 0, unless the caller sets always for a line
// that belongs in every log.
void Discovery::info(const QString &text, bool always) const {
    if (always || m_ctx.DebugLevel > 0)
        m_ctx.WriteLog(LogTime() + QStringLiteral(": mKerno.InitApplication.Info: ") + text);
}

// Without prompts the text is dropped, so anything that must leave a trace has to be logged by the
// caller, as openFailed does.
void Discovery::message(const QString &text) const {
    if (m_ctx.prompts)
        m_ctx.prompts->MsgBox(text, Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
}

// Call it directly after a failed OpenCOMPort, as the cause is read from the port object at this
// moment.
void Discovery::openFailed() const {
    // The port and the cause (denied, held, gone) tell the user what to do; the log keeps the same line.
    const QString text = QStringLiteral("Unable to open COM port! ") + m_com.Schnittstelle.openFailure();
    m_ctx.WriteLog(LogTime() + QStringLiteral(": mKerno.InitApplication.Error: ") + text);
    message(text);
}

int Discovery::GetDeviceList() {
    quint32 count = 0;
    // A failed call counts as no devices, so the old list is still cleared and the result is 0.
    if (m_driver.FT_CreateDeviceInfoList(count) != FtdiDriver::FT_OK)
        count = 0;
    clearDeviceList();
    int found = 0;
    for (quint32 index = 0; index < count; ++index) {
        FtdiDriver::DeviceInfo detail;
        if (m_driver.FT_GetDeviceInfoDetail(index, detail) != FtdiDriver::FT_OK)
            continue;
        const QString serial = beforeNul(detail.SerialNumber);
        const QString description = beforeNul(detail.Description);
        // A chip with its default ids is recognised by its description. One ending in "(214.3)"
        // gets the maker's vendor id and product 0x2143, as if it had been programmed so. Without
        // such an ending the id stays as it is and the range check below sorts it out, because
        // 0x6001 lies above 0x2145.
        quint32 id = detail.ID;
        if (id == FtdiDefaultId) {
            // The chip's default ids: the variant is the end of the description.
            const QString tail = description.right(7);
            for (int v = 1; v <= 5; ++v) {
                if (tail == QStringLiteral("(214.%1)").arg(v))
                    id = quint32(MakerVendorId) << 16 | quint32(0x2140 + v);
            }
        }
        const quint32 product = id & 0xFFFF;
        if (id >> 16 != MakerVendorId || product < 0x2141 || product > 0x2145)
            continue;
        // Product 0x2144 gives variant 4, hence "214.4" and class 2.
        const int variant = int(product - 0x2140);
        DeviceListEntry entry;
        entry.FtdiIndex = int(index);
        entry.FtdiSerial = serial;
        entry.FtdiDescription = description;
        entry.UsbIdText = QString::number(id);
        entry.ModelVariant = QStringLiteral("214.%1").arg(variant);
        entry.ModelClass = variant <= 3 ? 1 : 2;
        // A device that cannot be opened here stays in the list with port 0. FindDeviceCOMPort can
        // still supply the number from the registrations.
        FtdiDriver::Handle handle = 0;
        if (m_driver.FT_Open(int(index), handle) == FtdiDriver::FT_OK) {
            qint32 port = 0;
            if (m_driver.FT_GetComPortNumber(handle, port) == FtdiDriver::FT_OK)
                entry.ComPortNumber = port & 0xFF;
        }
        m_driver.FT_Close(handle);
        DeviceList.push_back(entry);
        ++found;
    }
    return found;
}

// Index 0 is refused because entry 0 is only a placeholder. The entry changes only on a match, so
// after a result of 0 it still holds what GetDeviceList stored.
int Discovery::FindDeviceCOMPort(int index, const QString &serial) {
    if (index < 1 || index > DeviceCount())
        return 0;
    // The vendor id is padded to four hexadecimal digits and put in upper case, as the comparison
    // below is case-sensitive. Each finished prefix has 18 characters: 13 up to "PID_", four
    // product digits and the closing plus sign. The left(18) below depends on that length.
    const QString maker = QStringLiteral("VID_%1+PID_").arg(MakerVendorId, 4, 16, QLatin1Char('0')).toUpper();
    QStringList prefixes;
    for (int v = 1; v <= 5; ++v)
        prefixes << maker + QStringLiteral("214%1+").arg(v);
    prefixes << QStringLiteral("VID_0403+PID_6001+");

    int result = 0;
    // Every registration is looked at; a later match overwrites an earlier one. Serial numbers match in
    // full, so a registration of another device never changes the entry.
    for (const FtdiDriver::Registration &r : m_driver.Registrations()) {
        if (!prefixes.contains(r.Name.left(18)) || r.Serial != serial)
            continue;
        // A registration without a port name does not count as a match, and an earlier match keeps
        // its values.
        if (r.PortName.isEmpty())
            continue;
        DeviceListEntry &entry = DeviceList[size_t(index)];
        // The first three characters are skipped, so "COM12" gives 12. A name with no digits there
        // gives port 0.
        entry.ComPortNumber = leadingNumber(r.PortName.mid(3));
        entry.PortFriendlyName = r.FriendlyName.isEmpty() ? QStringLiteral("unknown device") : r.FriendlyName;
        result = 1;
    }
    return result;
}

// SelectedDevice and settingsNeeded collect the outcome of the branches, and only the end of the
// method acts on them. A new branch must leave SelectedDevice at 0 when it has chosen nothing, or
// the fallback to the stored port is skipped.
void Discovery::InitApplication() {
    m_com.InitForm();
    SelectedDevice = 0;
    int deviceCount = 0;
    bool settingsNeeded = false;

    cRegistry &reg = m_ctx.Registry();
    const QString base = QString::fromLatin1(AppContext::BaseKey);
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = base;
    reg.ValueKey = QStringLiteral("DisablePlugAndPlay");
    // Only a stored 1 selects the fixed list; a missing entry or another number leads to the
    // driver search.
    const bool fixedList = reg.KeyExists() && reg.Value().toLongLong() == 1;

    // The port the last device was connected at, when stored.
    const auto lastPort = [&](int &port) {
        // All keys are set anew because the registry object is shared, and the fixed-list branch
        // leaves SectionKey on its own subsection. When nothing is stored, the caller's port is
        // left unchanged.
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = base;
        reg.ValueKey = QStringLiteral("COMPort");
        if (!reg.ValueExists())
            return false;
        port = int(reg.Value().toLongLong());
        return true;
    };

    if (fixedList) {
        info(QStringLiteral("Plug and Play disabled"));
        clearDeviceList();
        reg.SectionKey = base + QStringLiteral("\\NonePlugAndPlay");
        if (reg.KeyExists()) {
            reg.ValueKey = QStringLiteral("Count");
            const qint64 count = BoundedFixedPortListCount(m_ctx, reg.Value().toLongLong(), // missing: 0
                                                           QStringLiteral("mKerno.InitApplication"));
            for (qint64 i = 1; i <= count; ++i) {
                reg.SectionKey = base + QStringLiteral("\\NonePlugAndPlay");
                reg.ValueKey = QStringLiteral("COMPort") + QString::number(i);
                const qint64 port = reg.Value().toLongLong();
                // Unusable ports are skipped without ending the loop, so the list can be shorter
                // than Count: stored ports 4, 0 and 7 give two entries.
                if (port < 1 || port > 99)
                    continue;
                DeviceListEntry entry;
                entry.FtdiSerial = QStringLiteral("NonePlugAndPlay");
                entry.FtdiDescription = QStringLiteral("Kerno");
                entry.PortFriendlyName = QStringLiteral("ORMEL SLM Kerno (COM%1)").arg(port);
                entry.ComPortNumber = int(port);
                DeviceList.push_back(entry);
            }
        }
        if (DeviceCount() == 0) {
            settingsNeeded = true;
        } else if (DeviceCount() == 1) {
            if (m_com.OpenCOMPort(DeviceList[1].ComPortNumber))
                SelectedDevice = 1;
            else
                openFailed();
        } else {
            // With several ports the stored one decides. If none is stored or it is not in the
            // list, SelectedDevice stays 0 and the fallback below takes over.
            int last = 0;
            if (lastPort(last)) {
                for (int i = 1; i <= DeviceCount(); ++i) {
                    if (DeviceList[size_t(i)].ComPortNumber == last) {
                        m_com.OpenCOMPort(last);
                        SelectedDevice = i;
                    }
                }
            }
        }
    } else {
        info(QStringLiteral("Plug and Play enabled"));
        deviceCount = GetDeviceList();
        info(QString::number(deviceCount) + QStringLiteral(" device(s) found"));
        if (deviceCount == 0) {
            settingsNeeded = true;
        } else if (deviceCount == 1) {
            const QString serial = DeviceList[1].FtdiSerial;
            info(QStringLiteral("Search for ") + serial);
            if (FindDeviceCOMPort(1, serial) == 1) {
                info(QStringLiteral("Interface for ") + serial + QStringLiteral(" found"));
                const int port = DeviceList[1].ComPortNumber;
                if (m_com.OpenCOMPort(port)) {
                    info(QStringLiteral("Interface COM%1 opened").arg(port));
                    SelectedDevice = 1;
                    // The port is stored only after it has opened. Later starts read it to choose
                    // among several devices or as the fallback.
                    try {
                        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
                        reg.SectionKey = base;
                        reg.ValueKey = QStringLiteral("COMPort");
                        reg.ValueType = RegistryStore::REG_DWORD;
                        reg.SetValue(port);
                    } catch (const RegistryError &e) {
                        // The start goes on: the port is open, only the next start cannot find it stored.
                        m_ctx.WriteLog(LogTime() + QStringLiteral(": mKerno.InitApplication.Error: ") +
                                       QString::number(e.Number));
                        m_ctx.ReportSettingsNotSaved(QString::fromLatin1(AppContext::ProgramName));
                    }
                } else {
                    openFailed();
                }
            } else {
                message(QStringLiteral("Unable to detect COM port!"));
            }
        } else {
            info(QString::number(deviceCount) + QStringLiteral(" devices found"));
            info(QStringLiteral("Search for last connected device"));
            int last = 0;
            if (lastPort(last)) {
                info(QStringLiteral("Last device was connected at COM%1").arg(last));
                for (int i = 1; i <= DeviceCount(); ++i) {
                    const QString serial = DeviceList[size_t(i)].FtdiSerial;
                    info(QStringLiteral("Search for ") + serial + QStringLiteral(" at COM%1").arg(last));
                    // The lookup must come before the comparison below, since it replaces the
                    // entry's port with the registered one.
                    if (FindDeviceCOMPort(i, serial) != 1)
                        continue;
                    info(serial + QStringLiteral(" is connected at COM%1").arg(last));
                    if (DeviceList[size_t(i)].ComPortNumber != last)
                        continue;
                    info(QStringLiteral("Last connected device found"), true);
                    if (m_com.OpenCOMPort(last)) {
                        info(QStringLiteral("Interface COM%1 opened").arg(last));
                        SelectedDevice = i;
                    }
                }
            }
        }
    }

    // The replacement entry carries a port number and nothing else: serial, description and model
    // stay empty. With no stored port the list is kept as found and SelectedDevice remains 0. The
    // settings are marked as needed in both cases.
    if (SelectedDevice == 0) {
        settingsNeeded = true;
        int last = 0;
        if (lastPort(last)) {
            // The session monitor tries the stored port on its next ticks.
            clearDeviceList();
            DeviceListEntry entry;
            entry.ComPortNumber = last;
            DeviceList.push_back(entry);
            SelectedDevice = 1;
        }
    }

    info(QStringLiteral("Init UserForm"));
    // Without a main form the answer counts as -1, so settingsNeeded alone decides below.
    const int result = m_ctx.mainForm ? m_ctx.mainForm->InitForm() : -1;
    info(QStringLiteral("Init UserForm done - result = ") + QString::number(result));
    // True opens the settings only in the cases above; any other answer but 0 (1: a folder setting is
    // missing) opens them as well.
    if ((result == -1 && settingsNeeded) || (result != -1 && result != 0)) {
        info(QStringLiteral("Activate setup window"));
        if (ShowSetupWindow)
            ShowSetupWindow();
    }
}
