/*
 * Checks how cOSVersion turns a version record into a numeric code and a display text. Windows
 * records are filled in by hand from a table, while Linux ones come from linuxRecord or, with the
 * default constructor, from the running system. On Linux the code also depends on a session bus,
 * with 11 as the dividing value.
 */
#include "platform/OsVersion.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

TEST(OsVersion, VersionTable) {
    struct Row {
        long platform, major, minor;
        int productType, suiteMask;
        const char *csd;
        long code;
        const char *text;
    };
    // Version 6.1 gives 12 for product type 1 but 13 for type 3, and suite mask 512 turns XP's 8
    // into 7. Blanks around the service pack text are trimmed. An unlisted combination, such as
    // 10.1 or platform 1 with 6.1, yields code 0.
    const Row rows[] = {
        {1, 4, 0, 0, 0, "", 1, "Windows 95"},
        {1, 4, 90, 0, 0, "", 3, "Windows ME"},
        {2, 4, 0, 0, 0, "Service Pack 6", 5, "Windows NT 4.0 (Service Pack 6)"},
        {2, 5, 1, 1, 512, "", 7, "Windows XP Home Edition"},
        {2, 5, 1, 1, 0, "", 8, "Windows XP"},
        {2, 6, 0, 1, 0, "", 10, "Windows Vista"},
        {2, 6, 0, 2, 0, "", 11, "Windows Server 2008"},
        {2, 6, 1, 1, 0, "  Service Pack 1 ", 12, "Windows 7 (Service Pack 1)"},
        {2, 6, 1, 3, 0, "", 13, "Windows Server 2008 R2"},
        {2, 6, 3, 1, 0, "", 16, "Windows 8.1"},
        {2, 10, 0, 1, 0, "", 18, "Windows 10"},
        {2, 10, 0, 3, 0, "", 19, "Windows Server 2016"},
        {2, 10, 1, 1, 0, "", 0, "unknown Version"},
        {1, 6, 1, 1, 0, "", 0, "unknown Version"},
    };
    for (const Row &r : rows) {
        OsVersionRecord rec;
        rec.PlatformId = r.platform;
        rec.Major = r.major;
        rec.Minor = r.minor;
        rec.ProductType = r.productType;
        rec.SuiteMask = r.suiteMask;
        rec.CSDVersion = r.csd;
        const cOSVersion v(rec);
        EXPECT_EQ(v.WinVersion(), r.code) << r.text;
        EXPECT_EQ(v.WinVersionText(), r.text);
    }
}

TEST(OsVersion, LinuxReportsTaskbarProgressOnlyWithASessionBus) {
    const cOSVersion withBus(cOSVersion::linuxRecord("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", true));
    EXPECT_GT(withBus.WinVersion(), 11);
    EXPECT_EQ(withBus.WinVersionText(), "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)");
    // Kernel 6.1.0 becomes 6 * 1000000 + 1 * 1000 + 0; the "-18-amd64" suffix adds nothing.
    EXPECT_EQ(withBus.BuildNumber(), 6001000);
    const cOSVersion without(cOSVersion::linuxRecord("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", false));
    // Staying above 0 keeps the result apart from the unknown version.
    EXPECT_GT(without.WinVersion(), 0);
    EXPECT_LE(without.WinVersion(), 11);

    TempEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    // A new object is built after each change, so it sees the variable as it now stands.
    EXPECT_GT(cOSVersion().WinVersion(), 11);
    env.unset("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_LE(cOSVersion().WinVersion(), 11);
    EXPECT_FALSE(cOSVersion().WinVersionText().isEmpty());
}
