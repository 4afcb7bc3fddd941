#include "platform/SingleInstance.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
    TempEnv env;
    EXPECT_EQ(SingleInstance::defaultLockPath(), env.path() + "/runtime/fieldbench.lock");
    auto first = std::make_unique<SingleInstance>();
    ASSERT_TRUE(first->tryAcquire());
    EXPECT_TRUE(first->tryAcquire()) << "asking again keeps the lock";
    SingleInstance second;
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_FALSE(second.isHeld());
    first.reset();
    EXPECT_TRUE(second.tryAcquire());
}

TEST(SingleInstance, LockOfACrashedRunIsTakenOver) {
    TempEnv env;
    const QString path = SingleInstance::defaultLockPath();
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("99999999\nfieldbench\n\n"); // a process id no system hands out
    stale.close();
    SingleInstance instance;
    EXPECT_TRUE(instance.tryAcquire());
}

TEST(SingleInstance, FallsBackToTheTempFolderWithoutARuntimeFolder) {
    TempEnv env;
    env.unset("XDG_RUNTIME_DIR");
    // Per user: one user's lock never blocks another's start in the shared folder.
    EXPECT_EQ(SingleInstance::defaultLockPath(),
              QDir::tempPath() + QStringLiteral("/fieldbench-%1.lock").arg(uint(getuid())));
}

// A TMPDIR that names no folder sought the lock at the root ("/fieldbench-<user id>.lock"): refused as a user,
// made there as root; one that names a file sought it below the file, and the program did not start. It goes to
// /tmp, as the program's other temporary files do, and the program holds it there.
TEST(SingleInstance, TempFolderThatIsNoFolderMeansTheSystemOne) {
    // TMPDIR's name in the test's folder, which holds a file and a link to it
    for (const char *name : {"gone", "file", "link"}) {
        SCOPED_TRACE(name);
        TempEnv env;
        env.unset("XDG_RUNTIME_DIR");
        ASSERT_TRUE(QFile(env.path() + "/file").open(QIODevice::WriteOnly));
        ASSERT_TRUE(QFile::link(env.path() + "/file", env.path() + "/link"));
        env.set("TMPDIR", QFile::encodeName(env.path() + "/" + name));
        const QString lock = QStringLiteral("/tmp/fieldbench-%1.lock").arg(uint(getuid()));
        EXPECT_EQ(SingleInstance::defaultLockPath().toStdString(), lock.toStdString());
        SingleInstance instance;
        EXPECT_EQ(instance.lockPath().toStdString(), lock.toStdString());
        EXPECT_TRUE(instance.tryAcquire()) << instance.failureReason().toStdString();
    }
}
