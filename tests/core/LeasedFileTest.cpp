#include "core/CoreContext.h"
#include "support/FileLease.h"
#include "support/TempEnv.h"

#include <QFile>
#include <gtest/gtest.h>

// A log file that a file server on the same machine shares (and so holds a lease on) still gets every line: the
// write waits for the lease to be let go, as a plain open does, instead of losing the line.
TEST(LeasedFile, ProgramLogLineIsWrittenOnceTheLeaseIsLetGo) {
    TempEnv env;
    CoreContext ctx{QStringLiteral("M214_Kerno.log")};
    ctx.LogFolder = env.path();
    const QString log = env.path() + QStringLiteral("/M214_Kerno.log");
    ctx.WriteLog(QStringLiteral("x: first"));
    FileLease lease(log, F_RDLCK);
    if (!lease.held())
        GTEST_SKIP() << "no file lease can be taken here";
    ctx.WriteLog(QStringLiteral("x: second"));
    EXPECT_TRUE(lease.broken());
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "x: first\r\nx: second\r\n");
}
