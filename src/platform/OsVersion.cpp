/*
 * Turns a product name, a kernel version and the presence of a session bus into one
 * OsVersionRecord, which the default constructor keeps and the row tests read. WinVersion runs
 * those tests in table order and gives the code of the first that holds, or 0. WinVersionText uses
 * that code as an index into RowTexts, but only for a record without a product name.
 */
#include "platform/OsVersion.h"

#include <QStringList>
#include <QSysInfo>
#include <iterator>

namespace {

// The index is the code WinVersion returns, so entry 0 is the text for no match and the order must
// follow the rows array there.
const char *const RowTexts[] = {"unknown Version", "Windows 95",
                                "Windows 98",      "Windows ME",
                                "Windows NT 3.51", "Windows NT 4.0",
                                "Windows 2000",    "Windows XP Home Edition",
                                "Windows XP",      "Windows Server 2003",
                                "Windows Vista",   "Windows Server 2008",
                                "Windows 7",       "Windows Server 2008 R2",
                                "Windows 8",       "Windows Server 2012",
                                "Windows 8.1",     "Windows Server 2012 R2",
                                "Windows 10",      "Windows Server 2016"};

} // namespace

cOSVersion::cOSVersion()
    : m_r(linuxRecord(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(),
                      !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))) {}

OsVersionRecord cOSVersion::linuxRecord(const QString &productName, const QString &kernelVersion, bool sessionBus) {
    OsVersionRecord r;
    r.PlatformId = 2;
    r.Major = 6;
    r.Minor = sessionBus ? 1 : 0;
    r.ProductType = 1;
    r.ProductName = productName.isEmpty() ? QStringLiteral("Linux") : productName;
    if (!kernelVersion.isEmpty())
        r.CSDVersion = QStringLiteral("Linux ") + kernelVersion;
    // The kernel's first three numbers make a build number that at least tells kernels apart.
    const QStringList parts = kernelVersion.split(QLatin1Char('.'));
    // Each number takes three decimal digits: "6.1.0-18-amd64" gives 6, 1 and 0, thus 6001000. A
    // missing or unreadable part counts as 0, and the remainder by 1000 keeps the result below
    // 1000000000, within a 32-bit long.
    long build = 0;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const long n = i < parts.size() ? parts[i].section(QLatin1Char('-'), 0, 0).toLong(&ok) : 0;
        build = build * 1000 + (ok ? n % 1000 : 0);
    }
    r.BuildNumber = build;
    return r;
}

long cOSVersion::WinVersion() const {
    // The position plus one is the code: Win_7 stands at index 11 and gives 12.
    const bool rows[] = {Win_95(),
                         Win_98(),
                         Win_ME(),
                         Win_NT351(),
                         Win_NT4(),
                         Win_2000(),
                         Win_XPHOME(),
                         Win_XP(),
                         Win_Server2003(),
                         Win_Vista(),
                         Win_Server2008(),
                         Win_7(),
                         Win_Server2008_R2(),
                         Win_8(),
                         Win_Server2012(),
                         Win_81(),
                         Win_Server2012_R2(),
                         Win_10(),
                         Win_Server2016()};
    for (long i = 0; i < long(std::size(rows)); ++i)
        if (rows[i])
            return i + 1;
    return 0;
}

QString cOSVersion::WinVersionText() const {
    QString text = m_r.ProductName.isEmpty() ? QString::fromLatin1(RowTexts[WinVersion()]) : m_r.ProductName;
    const QString csd = CSDVersion();
    if (!csd.isEmpty())
        text += QStringLiteral(" (") + csd + QLatin1Char(')');
    return text;
}
