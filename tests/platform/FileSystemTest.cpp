#include "platform/FileSystem.h"
#include "support/NotAFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>

// A named file that is no file is refused in every mode without waiting, and stays as it was; a pipe
// used to hold the open until its other end was opened.
TEST(OpenRegularFile, RefusesWhatIsNoFileWithoutWaiting) {
    QTemporaryDir dir;
    const QIODevice::OpenMode modes[] = {QIODevice::ReadOnly, QIODevice::WriteOnly | QIODevice::Append,
                                         QIODevice::WriteOnly, QIODevice::ReadWrite};
    for (const NotAFileKind &kind : NotAFileKinds()) {
        SCOPED_TRACE(kind.name);
        const QString path = dir.path() + u'/' + QLatin1String(kind.name);
        if (!kind.make(path)) {
            std::cout << "not made here: " << kind.name << '\n';
            continue;
        }
        const QString before = NotAFileIdentity(path);
        QString error;
        EXPECT_FALSE(IsFileOrMissing(path, &error));
        EXPECT_TRUE(error.startsWith(path + QStringLiteral(" is "))) << error.toStdString();
        for (const QIODevice::OpenMode mode : modes) {
            SCOPED_TRACE(int(mode));
            NoBlockGuard guard(path);
            QFile file(path);
            error.clear();
            EXPECT_FALSE(OpenRegularFile(file, mode, &error));
            EXPECT_FALSE(file.isOpen());
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
        }
        EXPECT_EQ(NotAFileIdentity(path), before);
    }
}

// A missing file, a file and a link to one open as QFile opens them, the handle blocking again.
TEST(OpenRegularFile, OpensFilesAsQFileDoes) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/file.txt");
    const QString link = dir.path() + QStringLiteral("/link.txt");
    EXPECT_TRUE(IsFileOrMissing(path));
    const auto write = [](const QString &name, QIODevice::OpenMode mode, const QByteArray &bytes) {
        QFile file(name);
        if (!OpenRegularFile(file, mode))
            return false;
        EXPECT_EQ(fcntl(int(file.handle()), F_GETFL) & O_NONBLOCK, 0);
        return file.write(bytes) == bytes.size() && file.flush();
    };
    const auto read = [](const QString &name) {
        QFile file(name);
        return OpenRegularFile(file, QIODevice::ReadOnly) ? file.readAll() : QByteArray("<refused>");
    };
    ASSERT_TRUE(write(path, QIODevice::WriteOnly | QIODevice::Append, "one\n")); // made
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_TRUE(IsFileOrMissing(link));
    ASSERT_TRUE(write(link, QIODevice::WriteOnly | QIODevice::Append, "two\n"));
    EXPECT_EQ(read(link), "one\ntwo\n");
    ASSERT_TRUE(write(path, QIODevice::WriteOnly, "new\n")); // truncated, as QFile does
    EXPECT_EQ(read(path), "new\n");
    EXPECT_EQ(read(dir.path() + QStringLiteral("/missing.txt")), "<refused>");
}
