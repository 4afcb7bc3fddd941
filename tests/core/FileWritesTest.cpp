#include "core/FileWrites.h"

#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray fwBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(LinkedFilePath, EndOfTheLinks) {
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString file = d + QStringLiteral("/file");
    QFile(file).open(QIODevice::WriteOnly);
    QDir().mkpath(d + QStringLiteral("/sub"));
    ASSERT_TRUE(QFile::link(file, d + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/link"), d + QStringLiteral("/sub/chain")));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/nowhere"), d + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/loop2"), d + QStringLiteral("/loop1")));
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/loop1"), d + QStringLiteral("/loop2")));
    const struct {
        const char *name, *expected;
    } cases[] = {
        {"file", "file"},         {"missing", "missing"}, {"link", "file"},
        {"sub/chain", "file"},    {"dangling", "nowhere"}, {"loop1", "loop1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LinkedFilePath(d + u'/' + QLatin1String(c.name)), d + u'/' + QLatin1String(c.expected)) << c.name;
}

// Whole records or nothing, also when the write meets a full disk (a file size limit): a file the append made
// goes again, one reached through a link keeps its link.
TEST(AppendRecord, AllOrNothing) {
    QTemporaryDir dir;
    const QString log = dir.path() + QStringLiteral("/app.log");
    EXPECT_EQ(AppendRecord(log, "first\r\n"), AppendResult::Done);
    EXPECT_EQ(AppendRecord(log, "second\r\n"), AppendResult::Done);
    EXPECT_EQ(fwBytes(log), QByteArray("first\r\nsecond\r\n"));
    EXPECT_EQ(AppendRecord(dir.path() + QStringLiteral("/missing/app.log"), "x"), AppendResult::NotOpened);

    const QString fresh = dir.path() + QStringLiteral("/fresh.log");
    const QString dangling = dir.path() + QStringLiteral("/dangling.log");
    ASSERT_TRUE(QFile::link(fresh, dangling));
    const QByteArray record(40, 'r');
    for (const QString &path : {log, fresh, dangling}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray before = fwBytes(path);
        const int result = RunWithFileSizeLimit(20, [&] {
            QString error;
            return AppendRecord(path, record, &error) == AppendResult::NotWritten && !error.isEmpty() ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(fwBytes(path), before);
    }
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(QFile::symLinkTarget(dangling), fresh);
}
