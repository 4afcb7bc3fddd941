#pragma once

#include <QString>

// The version record the program decides by, in the terms of the Windows version table.
struct OsVersionRecord {
    long Major = 0;
    long Minor = 0;
    long BuildNumber = 0;
    long PlatformId = 0; // 1 the Windows 95 family, 2 the NT family
    QString CSDVersion;  // service-pack text; on Linux the kernel ("Linux 6.1.0-18-amd64")
    int SPMajor = 0;
    int SPMinor = 0;
    int SuiteMask = 0;
    int ProductType = 0; // 1 workstation, 2 domain controller, 3 server
    QString ProductName; // Linux: the distribution's name; empty for a Windows record
};

// Which system the program runs on, as a version code later code can test.
//
// On Linux the system maps onto the table's rows by what the program uses the code for: the taskbar
// progress display is used for codes above 11, and on Linux it is available where a session bus
// exists. So a Linux desktop with a session bus reads as NT 6.1 workstation (code 12), one without
// as NT 6.0 workstation (code 10). WinVersionText names the Linux distribution and kernel instead.
class cOSVersion {
public:
    // Reads the running system.
    cOSVersion();
    explicit cOSVersion(const OsVersionRecord &record) : m_r(record) {}

    // The Linux record for a distribution name, kernel version and whether a session bus exists.
    static OsVersionRecord linuxRecord(const QString &productName, const QString &kernelVersion, bool sessionBus);

    long BuildNumber() const { return m_r.BuildNumber; }
    QString CSDVersion() const { return m_r.CSDVersion.trimmed(); }
    long Major() const { return m_r.Major; }
    long Minor() const { return m_r.Minor; }
    long PlatformId() const { return m_r.PlatformId; }
    int ProductType() const { return m_r.ProductType; }
    int SPMajor() const { return m_r.SPMajor; }
    int SPMinor() const { return m_r.SPMinor; }
    int SuiteMask() const { return m_r.SuiteMask; }

    bool Win_95() const { return is(1, 4, 0); }
    bool Win_98() const { return is(1, 4, 10); }
    bool Win_ME() const { return is(1, 4, 90); }
    bool Win_NT351() const { return is(2, 3, 51); }
    bool Win_NT4() const { return is(2, 4, 0); }
    bool Win_2000() const { return is(2, 5, 0); }
    bool Win_XPHOME() const { return is(2, 5, 1) && m_r.SuiteMask == 512; }
    bool Win_XP() const { return is(2, 5, 1) && m_r.SuiteMask != 512; }
    bool Win_Server2003() const { return is(2, 5, 2); }
    bool Win_Vista() const { return is(2, 6, 0) && workstation(); }
    bool Win_Server2008() const { return is(2, 6, 0) && server(); }
    bool Win_7() const { return is(2, 6, 1) && workstation(); }
    bool Win_Server2008_R2() const { return is(2, 6, 1) && server(); }
    bool Win_8() const { return is(2, 6, 2) && workstation(); }
    bool Win_Server2012() const { return is(2, 6, 2) && server(); }
    bool Win_81() const { return is(2, 6, 3) && workstation(); }
    bool Win_Server2012_R2() const { return is(2, 6, 3) && server(); }
    bool Win_10() const { return is(2, 10, 0) && workstation(); }
    bool Win_Server2016() const { return is(2, 10, 0) && server(); }

    // Code of the first row that holds, 0 when none does.
    long WinVersion() const;
    // The row's text ("unknown Version" for 0) or the Linux product name, then " (CSDVersion)" when set.
    QString WinVersionText() const;

private:
    bool is(long platform, long major, long minor) const {
        return m_r.PlatformId == platform && m_r.Major == major && m_r.Minor == minor;
    }
    bool workstation() const { return m_r.ProductType < 2; }
    bool server() const { return m_r.ProductType > 1; }

    OsVersionRecord m_r;
};
