#include "platform/SingleInstance.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <unistd.h>
#include <gtest/gtest.h>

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
// made there as root. It goes to /tmp, as the program's other temporary files do.
TEST(SingleInstance, MissingTempFolderMeansTheSystemOneNotTheRoot) {
    TempEnv env;
    env.unset("XDG_RUNTIME_DIR");
    env.set("TMPDIR", QFile::encodeName(env.path()) + "/gone");
    const QString lock = QStringLiteral("/tmp/fieldbench-%1.lock").arg(uint(getuid()));
    EXPECT_EQ(SingleInstance::defaultLockPath().toStdString(), lock.toStdString());
    EXPECT_EQ(SingleInstance().lockPath().toStdString(), lock.toStdString());
}
