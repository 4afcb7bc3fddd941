#include "platform/FileSystem.h"
#include "platform/KeptBytes.h"
#include "support/FileLease.h"
#include "support/FileSizeLimit.h"
#include "support/NotAFile.h"
#include "support/TempEnv.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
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

// A regular file that another process holds a lease on (a file server sharing it) is opened once the holder has
// let it go, as a plain open does; a non-blocking open alone refused it, and an export or a log line was lost.
TEST(OpenRegularFile, WaitsForAFileThatAnotherProcessHoldsALeaseOn) {
    struct Case {
        const char *name;
        int lease;
        QIODevice::OpenMode mode;
        QByteArray after; // the file's content after the open and a write of "new\n" where it writes
    };
    const Case cases[] = {
        {"append under a read lease", F_RDLCK, QIODevice::WriteOnly | QIODevice::Append, "old\nnew\n"},
        {"replace under a read lease", F_RDLCK, QIODevice::WriteOnly, "new\n"},
        {"read under a write lease", F_WRLCK, QIODevice::ReadOnly, "old\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/shared.txt");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old\n");
        }
        FileLease lease(path, c.lease);
        if (!lease.held())
            GTEST_SKIP() << "no file lease can be taken here";
        QFile file(path);
        QString error;
        ASSERT_TRUE(OpenRegularFile(file, c.mode, &error)) << error.toStdString();
        if (c.mode & QIODevice::WriteOnly) {
            EXPECT_EQ(file.write("new\n"), 4);
            EXPECT_TRUE(file.flush());
        } else {
            EXPECT_EQ(file.readAll(), c.after);
        }
        file.close();
        EXPECT_TRUE(lease.broken()) << "the holder was told of the open";
        QFile check(path);
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), c.after);
    }
}

namespace {

void fsWriteFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What a folder holds, every level, with the bytes of each file ("name=bytes"; a link as "name->target").
QStringList fsFolderContents(const QString &root) {
    QStringList out;
    for (const QFileInfo &e : QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                                       QDir::Hidden, QDir::Name)) {
        if (e.isSymLink()) {
            out << e.fileName() + "->" + e.symLinkTarget();
        } else if (e.isDir()) {
            for (const QString &inner : fsFolderContents(e.filePath()))
                out << e.fileName() + "/" + inner;
        } else {
            QFile f(e.filePath());
            out << e.fileName() + "=" + (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : "?");
        }
    }
    return out;
}

} // namespace

// The recursive remove never goes through a link: a link inside the folder goes as a link, a link at the folder's
// own path is no folder, and with the identity of the folder as made, one put in its place is left as it is.
TEST(FileSystem, DeleteFolderNeverFollowsALinkNorTakesAnotherFolder) {
    TempEnv env;
    const QString mine = env.path() + "/mine";
    fsWriteFile(mine + "/keep.txt", "mine");
    fsWriteFile(mine + "/sub/keep.dat", "deep");
    const QStringList kept = fsFolderContents(mine);
    const FileSystem fs;

    // Links at every level of the folder removed.
    const QString work = env.path() + "/work";
    fsWriteFile(work + "/index.xml", "x");
    fsWriteFile(work + "/data/value.dat", "v");
    ASSERT_TRUE(QFile::link(mine, work + "/linked-folder"));
    ASSERT_TRUE(QFile::link(mine + "/keep.txt", work + "/linked-file"));
    ASSERT_TRUE(QFile::link(mine + "/sub", work + "/data/linked-sub"));
    EXPECT_TRUE(fs.DeleteFolder(work, IdentifyFolder(work)));
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_EQ(fsFolderContents(mine), kept);

    // A link at the path itself.
    ASSERT_TRUE(QFile::link(mine, work));
    EXPECT_FALSE(IdentifyFolder(work).isValid());
    EXPECT_FALSE(fs.DeleteFolder(work));
    EXPECT_TRUE(QFileInfo(work).isSymLink());
    EXPECT_EQ(fsFolderContents(mine), kept);
    ASSERT_TRUE(QFile::remove(work));

    // Another folder put in place of the one made: left whole.
    fsWriteFile(work + "/made.txt", "made");
    const FolderIdentity made = IdentifyFolder(work);
    ASSERT_TRUE(made.isValid());
    ASSERT_TRUE(QDir().rename(work, work + "-moved"));
    fsWriteFile(work + "/other.txt", "other");
    EXPECT_FALSE(fs.DeleteFolder(work, made));
    EXPECT_EQ(fsFolderContents(work), QStringList{"other.txt=other"});
    EXPECT_TRUE(fs.DeleteFolder(work + "-moved", made)) << "the folder made goes wherever it was moved";
    EXPECT_FALSE(QFileInfo::exists(work + "-moved"));
    EXPECT_FALSE(fs.DeleteFolder(env.path() + "/missing"));
}

// A folder named in bytes of another code page is reached through a link in the link folder; UserPath names it
// again as the user did, also inside a message, and leaves every other path and text as it stands.
TEST(FileSystem, UserPathNamesTheFolderThatReachablePathLinked) {
    TempEnv env;
    const QString links = env.path() + "/links";
    ASSERT_TRUE(QDir().mkpath(links));
    const QByteArray raw = QFile::encodeName(env.path()) + "/Pr\xfc" "fung";
    const QString folder = KeptBytes::decode(raw);
    ASSERT_TRUE(MakeFolderPath(folder + "/Export"));

    const QString reached = ReachablePath(folder + "/Export/ResultList.csv", links);
    ASSERT_TRUE(reached.startsWith(links + "/folder-")) << reached.toStdString();
    ASSERT_TRUE(QFile(reached).open(QIODevice::WriteOnly)) << "the link reaches the folder";
    EXPECT_EQ(::access(raw + "/Export/ResultList.csv", F_OK), 0);

    const QString link = reached.left(reached.indexOf("/Export"));
    struct Case {
        QString text, user;
    };
    const Case cases[] = {
        {reached, folder + "/Export/ResultList.csv"},
        {link, folder},
        {"x " + reached + " is a folder, not a file; " + link + "/y", "x " + folder +
                                                                          "/Export/ResultList.csv is a folder, not a file; " +
                                                                          folder + "/y"},
        // Not one of its links: as it stands.
        {links + "/folder-0123456789abcdef/a", links + "/folder-0123456789abcdef/a"},
        {link + "0/a", link + "0/a"},
        {env.path() + "/[Pr]ufung/a", env.path() + "/[Pr]ufung/a"},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(UserPath(c.text, links), c.user);
    }
    EXPECT_EQ(UserPath(reached, QString()), reached) << "no link folder: nothing is mapped";
    EXPECT_EQ(ReachablePath(UserPath(reached, links), links), reached);
}

// A file named by bytes of another code page is written under those bytes: two names that differ in one such byte are
// two files. A write that fails (the disk full, in a child) leaves the file before it as it was, and nothing beside it.
TEST(FileSystem, AFileNamedInAnotherCodePageIsWrittenByItsBytes) {
    TempDir dir; // Qt's removal cannot spell the names
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray names[] = {"Pr\xfc" "f [1].csv", "Pr\xe4" "f [1].csv"};
    const auto path = [&](const QByteArray &name) { return dir.path() + u'/' + KeptBytes::decode(name); };
    const auto entries = [&] {
        QByteArrayList out; // by their bytes: Qt's listing cannot name them
        if (DIR *d = ::opendir(folder.constData())) {
            while (const dirent *e = ::readdir(d))
                if (QByteArray(e->d_name) != "." && QByteArray(e->d_name) != "..")
                    out << e->d_name;
            ::closedir(d);
        }
        return out;
    };
    const auto bytesAt = [&](const QByteArray &name) {
        QByteArray out;
        if (FILE *f = ::fopen((folder + '/' + name).constData(), "rb")) {
            char buffer[256];
            for (size_t n; (n = ::fread(buffer, 1, sizeof buffer, f)) > 0;)
                out.append(buffer, qsizetype(n));
            ::fclose(f);
        }
        return out;
    };
    ASSERT_TRUE(WriteFileAtomically(path(names[0]), "first"));
    ASSERT_TRUE(WriteFileAtomically(path(names[1]), "second"));
    EXPECT_EQ(bytesAt(names[0]), "first");
    EXPECT_EQ(bytesAt(names[1]), "second");
    EXPECT_EQ(entries().size(), 2) << entries().join('|').constData();

    const QByteArray big(64 * 1024, 'x');
    EXPECT_EQ(RunWithFileSizeLimit(1024, [&] { return WriteFileAtomically(path(names[0]), big) ? 1 : 0; }), 0);
    EXPECT_EQ(bytesAt(names[0]), "first");
    EXPECT_EQ(entries().size(), 2) << entries().join('|').constData();
}
