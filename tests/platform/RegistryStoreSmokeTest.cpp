/*
 * Writes one text value through a store that is destroyed before a second store, built in the same
 * environment, reads it back.
 */
#include "platform/RegistryStore.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

TEST(RegistryStoreSmoke, WritesAndReadsBackInAFreshStore)
{
    TempEnv env;
    {
        RegistryStore s;
        RegistryStore::Value v;
        v.type = RegistryStore::REG_SZ;
        v.text = QStringLiteral("COM3");
        ASSERT_TRUE(s.setValue(RegistryStore::HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\A"), QStringLiteral("Port"), v));
    }
    RegistryStore s2;
    // Key and value name differ in case from those written, yet must match.
    const auto v = s2.value(RegistryStore::HKEY_CURRENT_USER, QStringLiteral("software\\a"), QStringLiteral("PORT"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->text, QStringLiteral("COM3"));
}
