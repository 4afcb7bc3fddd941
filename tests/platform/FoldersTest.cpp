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
    // A TMPDIR that names no folder: the system's.
    ASSERT_TRUE(QFile(env.path() + "/file").open(QIODevice::WriteOnly));
    for (const char *name : {"/no-such-folder", "/file", "/file/below"}) {
        env.set("TMPDIR", QFile::encodeName(env.path() + name));
        EXPECT_EQ(Folders::SystemTempFolder(), "/tmp") << name;
        EXPECT_EQ(Folders::TempFolder(), ownTemp("/tmp")) << name;
    }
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

// Where other users may write into the folder that holds the temporary folder (or into one above it), they
// could rename the folder away after its check and put a link in its place: such a place is refused, unless
// its sticky bit keeps others to their own entries, and this user's runtime folder is taken instead, else the
// program's data folder. Nothing is made where others may write. What the program makes on the way is this
// user's alone also under umask 002, which would give the group write access.
TEST(Folders, TempFolderOnlyWhereNoOtherUserCanSwapIt) {
    struct Case {
        const char *name;
        mode_t tmpMode;     // of $TMPDIR
        int tmpOwner;       // -1: this user
        mode_t runtimeMode; // of $XDG_RUNTIME_DIR; 0: unset
        const char *folder; // below the test's folder; the user id follows "ORMEL-Kerno-"
        const char *why;    // nullptr: $TMPDIR's folder is used
    };
    const Case cases[] = {
        {"sticky and open to all", 01777, -1, 0700, "tmp/ORMEL-Kerno-", nullptr},
        {"open to all", 0777, -1, 0700, "runtime/ORMEL-Kerno-", "other users may write into \"<tmp>\" (mode 0777)"},
        {"group may write", 0775, -1, 0700, "runtime/ORMEL-Kerno-", "other users may write into \"<tmp>\" (mode 0775)"},
        {"another user's, sticky", 01777, 65534, 0700, "runtime/ORMEL-Kerno-",
         "\"<tmp>\" belongs to another user (user id 65534)"},
        {"open to all, no runtime folder", 0777, -1, 0, "data/ORMEL/Kerno/Temp",
         "other users may write into \"<tmp>\" (mode 0777)"},
        {"open to all, and the runtime folder too", 0777, -1, 0777, "data/ORMEL/Kerno/Temp",
         "other users may write into \"<tmp>\" (mode 0777)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tmpOwner >= 0 && geteuid() != 0)
            continue; // only root can give a folder away
        TempEnv env;
        const QString base = QDir(env.path()).canonicalPath();
        const QString tmp = base + "/tmp";
        ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), c.tmpMode), 0);
        if (c.tmpOwner >= 0) {
            ASSERT_EQ(::chown(QFile::encodeName(tmp).constData(), uid_t(c.tmpOwner), gid_t(c.tmpOwner)), 0);
        }
        if (c.runtimeMode == 0)
            env.unset("XDG_RUNTIME_DIR");
        else
            ASSERT_EQ(::chmod(QFile::encodeName(base + "/runtime").constData(), c.runtimeMode), 0);
        QString expected = base + "/" + QLatin1String(c.folder);
        if (expected.endsWith('-'))
            expected += QString::number(geteuid());

        QString problem = "stale";
        const mode_t oldMask = ::umask(002);
        const QString folder = Folders::PrivateTempFolder(&problem);
        ::umask(oldMask);
        EXPECT_EQ(folder, expected) << problem.toStdString();
        for (QString made = folder; made.startsWith(base + "/data/"); made = QFileInfo(made).path()) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u) << made.toStdString();
        }
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        if (!c.why) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            continue;
        }
        EXPECT_EQ(problem, QStringLiteral("The temporary folder \"%1\" cannot be used: %2; \"%3\" is used instead")
                               .arg(Folders::TempFolder(), QString::fromLatin1(c.why).replace("<tmp>", tmp), folder));
        EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
        EXPECT_FALSE(Folders::MakePrivateFolder(Folders::TempFolder()));
        EXPECT_FALSE(QFileInfo::exists(Folders::TempFolder())) << "nothing made where others may write";
    }

    // A folder above the temporary folder's that others may write into blocks every folder below it.
    TempEnv env;
    const QString base = QDir(env.path()).canonicalPath();
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0777), 0);
    QString problem;
    EXPECT_EQ(Folders::PrivateTempFolder(&problem), QString());
    EXPECT_EQ(problem, QStringLiteral("The temporary folder \"%1\" cannot be used: other users may write into \"%2\" "
                                      "(mode 0777); no other could be made: other users may write into \"%2\" "
                                      "(mode 0777)")
                           .arg(Folders::TempFolder(), base));
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0700), 0);
}

// While the usual folder is blocked, each start takes the folder beside it that an earlier start made (when it
// still passes the check) instead of leaving a new empty one behind every time.
TEST(Folders, BlockedTempFolderLeavesNoPileOfFolders) {
    TempEnv env;
    const QString tmp = QDir(env.path() + "/tmp").canonicalPath();
    const QString wanted = Folders::TempFolder();
    ASSERT_EQ(::mkdir(QFile::encodeName(wanted).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(wanted).constData(), 0777), 0);
    // One left by someone else's start, open to others: never taken.
    const QString open = wanted + "-AAAAAA";
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);

    const QString first = Folders::PrivateTempFolder();
    ASSERT_TRUE(first.startsWith(wanted + "-")) << first.toStdString();
    EXPECT_NE(first, open);
    for (int start = 0; start < 3; ++start) {
        QString problem;
        EXPECT_EQ(Folders::PrivateTempFolder(&problem), first);
        EXPECT_TRUE(problem.endsWith(QStringLiteral("\"%1\" is used instead").arg(first))) << problem.toStdString();
    }
    QStringList expected{QFileInfo(wanted).fileName(), QFileInfo(open).fileName(), QFileInfo(first).fileName()};
    expected.sort();
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);

    // Blocked where others may write: the runtime folder's own name, the same at every start.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 0777), 0);
    const QString runtime = QDir(env.path() + "/runtime").canonicalPath();
    for (int start = 0; start < 3; ++start)
        EXPECT_EQ(Folders::PrivateTempFolder(), runtime + QStringLiteral("/ORMEL-Kerno-%1").arg(geteuid()));
    EXPECT_EQ(QDir(runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("ORMEL-Kerno-%1").arg(geteuid())});
}
