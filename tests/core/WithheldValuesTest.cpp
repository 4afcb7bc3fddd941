#include "core/WithheldValues.h"
#include "platform/RegistryStore.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

TEST(WithheldValues, PlaceholdersUntilTheRegistryHasTheValue) {
    TempEnv env;
    env.unset("KERNO_MAKER_VENDOR_ID");
    RegistryStore store;
    const QString key = QString::fromLatin1(Withheld::Key);
    const QString preset = WithheldText(store, Withheld::ValidInfoDigestPreset);
    EXPECT_EQ(preset.size(), 39);
    EXPECT_TRUE(preset.endsWith(','));
    EXPECT_EQ(MakerVendorId(store), 0xFFFF);

    // Values of the wrong type, or under the current user, are not taken.
    RegistryStore::Value text;
    text.text = "0x1234";
    ASSERT_TRUE(store.setValue(Withheld::Root, key, "VendorId", text));
    ASSERT_TRUE(store.setValue(RegistryStore::HKEY_CURRENT_USER, key, "ValidInfoDigestPreset", text));
    EXPECT_EQ(MakerVendorId(store), 0xFFFF);
    EXPECT_EQ(WithheldText(store, Withheld::ValidInfoDigestPreset), preset);

    RegistryStore::Value dword;
    dword.type = RegistryStore::REG_DWORD;
    dword.dword = 0x1A2B;
    text.text = "the maker's own preset,";
    ASSERT_TRUE(store.setValue(Withheld::Root, key, "vendorid", dword));
    ASSERT_TRUE(store.setValue(Withheld::Root, key, "ValidInfoDigestPreset", text));
    EXPECT_EQ(MakerVendorId(store), 0x1A2B);
    EXPECT_EQ(MakerVendorId(), 0x1A2B); // the user's registry file
    EXPECT_EQ(WithheldText(store, Withheld::ValidInfoDigestPreset), "the maker's own preset,");

    dword.dword = 0x12345;
    ASSERT_TRUE(store.setValue(Withheld::Root, key, "VendorId", dword));
    EXPECT_EQ(MakerVendorId(store), 0xFFFF);

    env.set("KERNO_MAKER_VENDOR_ID", "0C0D");
    EXPECT_EQ(MakerVendorId(store), 0x0C0D);
    env.set("KERNO_MAKER_VENDOR_ID", "C0D");
    EXPECT_EQ(MakerVendorId(store), 0xFFFF);
}
