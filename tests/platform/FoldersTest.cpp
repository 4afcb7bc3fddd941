#include "platform/Folders.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ownTemp(const QString &base) {
    return QDir(base).canonicalPath() + QStringLiteral("/ORMEL-Kerno-%1").arg(uint(geteuid()));
}

} // namespace

TEST(Folders, SpecialFoldersFollowTheXdgVariables) {
    TempEnv env;
    const QString base = env.path();
    EXPECT_EQ(Folders::GetSpecialFolder(5), base + "/docs");
    EXPECT_EQ(Folders::GetSpecialFolder(26), base + "/data");
    for (long unknown : {0L, 28L, 35L, -1L})
        EXPECT_EQ(Folders::GetSpecialFolder(unknown), QString()) << unknown;
    EXPECT_EQ(Folders::DocumentsFolder(), base + "/docs");
    EXPECT_EQ(Folders::AppDataFolder(), base + "/data/ORMEL/Kerno");
    EXPECT_EQ(Folders::TempFolder(), ownTemp(base + "/tmp"));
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
    EXPECT_EQ(Folders::TempFolder(), ownTemp("/tmp"));
}

// The temporary folder is this user's alone: made with mode 0700 whatever the umask, and a folder in its place
// that another user owns, that others may enter, or a link (even to a folder of this user) is never used; a new
// folder of this user alone beside it is, and the problem names the folder and why.
TEST(Folders, PrivateTempFolderIsThisUsersAlone) {
    struct Case {
        const char *name;
        std::function<void(const QString &wanted, const QString &base)> lay; // what lies at the folder's path
        const char *why;
    };
    const auto mkdirMode = [](const QString &path, mode_t mode) {
        ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    const Case cases[] = {
        {"missing", [](const QString &, const QString &) {}, nullptr},
        {"own, mode 0700", [&](const QString &w, const QString &) { mkdirMode(w, 0700); }, nullptr},
        {"another user's",
         [&](const QString &w, const QString &) {
             mkdirMode(w, 0700);
             ASSERT_EQ(::chown(QFile::encodeName(w).constData(), 65534, 65534), 0);
         },
         "it belongs to another user (user id 65534)"},
        {"open to all", [&](const QString &w, const QString &) { mkdirMode(w, 0777); },
         "other users may use it (mode 0777)"},
        {"readable by the group", [&](const QString &w, const QString &) { mkdirMode(w, 0750); },
         "other users may use it (mode 0750)"},
        {"a link to a folder of this user",
         [&](const QString &w, const QString &base) {
             mkdirMode(base + "/mine", 0700);
             ASSERT_EQ(::symlink(QFile::encodeName(base + "/mine").constData(), QFile::encodeName(w).constData()), 0);
         },
         "it is a symbolic link"},
        {"a file",
         [](const QString &w, const QString &) {
             QFile f(w);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "it is not a folder"},
    };
    const bool root = geteuid() == 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!root && QLatin1String(c.name) == QLatin1String("another user's"))
            continue; // only root can give a folder away
        TempEnv env;
        const QString base = QDir(env.path() + "/tmp").canonicalPath();
        const QString wanted = Folders::TempFolder();
        c.lay(wanted, base);
        QString problem = "stale";
        const mode_t oldMask = ::umask(0277); // would leave the user without write and search rights
        const QString folder = Folders::PrivateTempFolder(&problem);
        ::umask(oldMask);
        ASSERT_FALSE(folder.isEmpty()) << problem.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        if (!c.why) {
            EXPECT_EQ(folder, wanted);
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        EXPECT_NE(folder, wanted);
        EXPECT_TRUE(folder.startsWith(wanted + "-")) << folder.toStdString();
        EXPECT_EQ(problem, QStringLiteral("The temporary folder \"%1\" cannot be used: %2; \"%3\" is used instead")
                               .arg(wanted, QLatin1String(c.why), folder));
        // Checked again at its next use, the one made stays usable, the other not.
        EXPECT_TRUE(Folders::MakePrivateFolder(folder));
        EXPECT_FALSE(Folders::MakePrivateFolder(wanted));
    }
    EXPECT_FALSE(Folders::MakePrivateFolder(QString())) << "no folder is no folder of this user";
}
