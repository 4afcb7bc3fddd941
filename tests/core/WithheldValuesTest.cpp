/*
 * Checks constants that are looked up in the registry and replaced by built-in placeholders when
 * they are absent or malformed. The first test takes one store through successive states and
 * follows the vendor number and a preset text, including the environment variable that goes before
 * the registry. The second stores a single constant per case and reads it back through
 * UpdaterConstants::Read or MakerVendorId. An absent value is replaced silently, while a malformed
 * one is also reported to the log callback.
 */
#include "core/WithheldValues.h"
#include "core/CoreContext.h"
#include "platform/Ansi.h"
#include "platform/RegistryStore.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>
#include <memory>

TEST(WithheldValues, PlaceholdersUntilTheRegistryHasTheValue) {
    TempEnv env;
    // The variable takes precedence over the registry, so one set on the machine would spoil the
    // checks that follow.
    env.unset("KERNO_MAKER_VENDOR_ID");
    RegistryStore store;
    const QString key = QString::fromLatin1(Withheld::Key);
    const QString preset = WithheldText(store, Withheld::ValidInfoDigestPreset);
    EXPECT_EQ(preset.size(), 39);
    EXPECT_TRUE(preset.endsWith(','));
    EXPECT_EQ(MakerVendorId(store), 0xFFFF);

    // Values of the wrong type, or under the current user, are not taken.
    RegistryStore::Value text;
    // A vendor number may be stored as text, as the "0c0d" case further down shows, but then it is
    // four hex digits without a prefix. The form of "0x1234" is what rules it out.
    text.text = "0x1234";
    ASSERT_TRUE(store.setValue(Withheld::Root, key, "VendorId", text));
    ASSERT_TRUE(store.setValue(RegistryStore::HKEY_CURRENT_USER, key, "ValidInfoDigestPreset", text));
    EXPECT_EQ(MakerVendorId(store), 0xFFFF);
    EXPECT_EQ(WithheldText(store, Withheld::ValidInfoDigestPreset), preset);

    RegistryStore::Value dword;
    dword.type = RegistryStore::REG_DWORD;
    dword.dword = 0x1A2B;
    text.text = "the maker's own preset,";
    // The name is in lower case on purpose: it has to replace the text stored as VendorId above,
    // since value names ignore case.
    ASSERT_TRUE(store.setValue(Withheld::Root, key, "vendorid", dword));
    ASSERT_TRUE(store.setValue(Withheld::Root, key, "ValidInfoDigestPreset", text));
    EXPECT_EQ(MakerVendorId(store), 0x1A2B);
    // This overload gets no store and reads the file itself, so it also shows that setValue has
    // saved the number by now.
    EXPECT_EQ(MakerVendorId(), 0x1A2B); // the user's registry file
    CoreContext program(QStringLiteral("test.log"));
    EXPECT_EQ(MakerVendorId(program), 0x1A2B); // through the program's registry
    EXPECT_EQ(WithheldText(store, Withheld::ValidInfoDigestPreset), "the maker's own preset,");

    // 0x12345 needs more than 16 bits. Simply narrowed it would pass as 0x2345; the placeholder
    // shows that the range is checked first.
    dword.dword = 0x12345;
    ASSERT_TRUE(store.setValue(Withheld::Root, key, "VendorId", dword));
    EXPECT_EQ(MakerVendorId(store), 0xFFFF);

    // The registry still holds the number that is too large, so 0x0C0D can come from the
    // environment alone. The variable is looked up on each call, and it needs four digits: "C0D"
    // is not padded to 0C0D.
    env.set("KERNO_MAKER_VENDOR_ID", "0C0D");
    EXPECT_EQ(MakerVendorId(store), 0x0C0D);
    env.set("KERNO_MAKER_VENDOR_ID", "C0D");
    EXPECT_EQ(MakerVendorId(store), 0xFFFF);
}

namespace {

// The dword flag selects which field is stored: number if it is set, text if not. The other field
// is ignored.
struct WithheldCase {
    const char *name;
    bool dword;
    QString text;
    quint32 number;
    bool taken; // else the placeholder and a log line naming the value
};

RegistryStore::Value withheldValue(const WithheldCase &c) {
    RegistryStore::Value v;
    if (c.dword) {
        v.type = RegistryStore::REG_DWORD;
        v.dword = c.number;
    } else {
        v.text = c.text;
    }
    return v;
}

} // namespace

TEST(WithheldValues, UpdaterConstantsByFormMalformedOnesLogged) {
    TempEnv env;
    // The rows sit on the edges of each form. The connect string is 16 bytes after conversion to
    // code page 1252, so an umlaut counts as one and U+4E00 has no code at all. The digest preset
    // is 34 characters, with neither tab nor umlaut. The addend is an unsigned decimal: 4000000000
    // exceeds the signed 32-bit range and is taken, "-1" and "0x10" are not. The modulus runs from
    // 1 to 256.
    const WithheldCase cases[] = {
        {"BootloaderConnectString", false, "0123456789ABCDEF", 0, true},
        {"BootloaderConnectString", false, QString::fromUtf8("0123456789ABCDE\u00e4"), 0, true}, // one 1252 code
        {"BootloaderConnectString", false, "0123456789ABCDE", 0, false},
        {"BootloaderConnectString", false, QString::fromUtf8("0123456789ABCDE\u4e00"), 0, false}, // not in 1252
        {"BootloaderConnectString", true, {}, 16, false},
        {"BootloaderKeySeparator", false, "#", 0, true},
        {"BootloaderKeySeparator", false, "", 0, false},
        {"BootloaderKeySeparator", false, "##", 0, false},
        {"InfoDigestPreset", false, "0123456789012345678901234567890123", 0, true},
        {"InfoDigestPreset", false, "012345678901234567890123456789012\t", 0, false},
        {"InfoDigestPreset", false, QString::fromUtf8("012345678901234567890123456789012\u00e4"), 0, false},
        {"InfoDigestPreset", false, "012345678901234567890123456789012", 0, false},
        {"DescramblerAddend", true, {}, 0, true},
        {"DescramblerAddend", false, "4000000000", 0, true},
        {"DescramblerAddend", false, "-1", 0, false},
        {"DescramblerAddend", false, "0x10", 0, false},
        {"DescramblerModulus", true, {}, 256, true},
        {"DescramblerModulus", false, "1", 0, true},
        {"DescramblerModulus", true, {}, 0, false},
        {"DescramblerModulus", false, "257", 0, false},
        {"VendorId", false, "0c0d", 0, true},
        {"VendorId", false, "C0D", 0, false},
        {"VendorId", true, {}, 0x10000, false},
    };
    const QString key = QString::fromLatin1(Withheld::Key);
    // Read from a store that has none of the constants, so the expected fallbacks come from the
    // code itself and need not be spelled out here. Their sizes and range are checked because a
    // placeholder has to keep the same form as a real value.
    const UpdaterConstants placeholders = UpdaterConstants::Read(*std::make_unique<RegistryStore>());
    EXPECT_EQ(placeholders.BootloaderConnectString.size(), 16);
    EXPECT_EQ(placeholders.BootloaderKeySeparator.size(), 1);
    EXPECT_EQ(placeholders.InfoDigestPreset.size(), 34);
    EXPECT_GE(placeholders.DescramblerModulus, 1u);
    EXPECT_LE(placeholders.DescramblerModulus, 256u);
    env.unset("KERNO_MAKER_VENDOR_ID");
    for (const WithheldCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text.toStdString());
        TempEnv own; // a registry file of its own
        RegistryStore store;
        ASSERT_TRUE(store.setValue(Withheld::Root, key, c.name, withheldValue(c)));
        QStringList log;
        const UpdaterConstants read = UpdaterConstants::Read(store, [&log](const QString &l) { log << l; });
        // Both readers append to the same list. Just one constant is stored per case, so a line
        // about any other name would show that an absent value had been reported as malformed.
        const quint16 vendor = MakerVendorId(store, [&log](const QString &l) { log << l; });
        const QString name = QString::fromLatin1(c.name);
        QString got;
        if (name == "BootloaderConnectString")
            got = QString::fromLatin1(read.BootloaderConnectString.toHex());
        else if (name == "BootloaderKeySeparator")
            got = QString::fromLatin1(read.BootloaderKeySeparator);
        else if (name == "InfoDigestPreset")
            got = QString::fromLatin1(read.InfoDigestPreset);
        else if (name == "DescramblerAddend")
            got = QString::number(read.DescramblerAddend);
        else if (name == "DescramblerModulus")
            got = QString::number(read.DescramblerModulus);
        else
            got = QString::number(vendor, 16);
        // Result and expectation are brought to the same notation before comparing. Bytes go
        // through hex because they may lie outside ASCII, and vendor numbers through base 16
        // without leading zeros, so "0c0d" and the number read both become c0d.
        QString want;
        if (!c.taken)
            want = name == "BootloaderConnectString" ? QString::fromLatin1(placeholders.BootloaderConnectString.toHex())
                   : name == "BootloaderKeySeparator" ? QString::fromLatin1(placeholders.BootloaderKeySeparator)
                   : name == "InfoDigestPreset"       ? QString::fromLatin1(placeholders.InfoDigestPreset)
                   : name == "DescramblerAddend"      ? QString::number(placeholders.DescramblerAddend)
                   : name == "DescramblerModulus"     ? QString::number(placeholders.DescramblerModulus)
                                                      : QString::number(0xFFFF, 16);
        else if (c.dword)
            want = QString::number(c.number, name == "VendorId" ? 16 : 10);
        else if (name == "BootloaderConnectString")
            want = QString::fromLatin1(toAnsi(c.text).toHex());
        else if (name == "VendorId")
            want = QString::number(c.text.toUInt(nullptr, 16), 16);
        else
            want = c.text;
        EXPECT_EQ(got, want);
        // The whole list is compared, so a malformed value must give exactly one line, and that
        // line must carry its name.
        if (c.taken)
            EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
        else
            EXPECT_EQ(log, QStringList{": Constants value " + name + " is malformed, its placeholder is used"});
    }
}
