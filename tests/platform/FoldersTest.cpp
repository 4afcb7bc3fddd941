#include "platform/Folders.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(Folders, SpecialFoldersFollowTheXdgVariables) {
    TempEnv env;
    const QString base = env.path();
    EXPECT_EQ(Folders::GetSpecialFolder(5), base + "/docs");
    EXPECT_EQ(Folders::GetSpecialFolder(26), base + "/data");
    for (long unknown : {0L, 28L, 35L, -1L})
        EXPECT_EQ(Folders::GetSpecialFolder(unknown), QString()) << unknown;
    EXPECT_EQ(Folders::DocumentsFolder(), base + "/docs");
    EXPECT_EQ(Folders::AppDataFolder(), base + "/data/ORMEL/Kerno");
    EXPECT_EQ(Folders::TempFolder(), QDir(base + "/tmp").canonicalPath() + "/ORMEL/Kerno");
}

TEST(Folders, DefaultsWhenTheVariablesAreUnset) {
    TempEnv env;
    env.unset("XDG_DATA_HOME");
    env.unset("XDG_DOCUMENTS_DIR");
    env.set("XDG_DATA_HOME", "/data/");
    EXPECT_EQ(Folders::GetSpecialFolder(26), "/data") << "no trailing slash";
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(Folders::GetSpecialFolder(26), QDir::homePath() + "/.local/share");
    EXPECT_EQ(Folders::GetSpecialFolder(5), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    env.set("TMPDIR", (env.path() + "/no-such-folder").toUtf8());
    EXPECT_EQ(Folders::TempFolder(), "/tmp/ORMEL/Kerno");
}
