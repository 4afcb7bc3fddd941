#include "platform/FileSystem.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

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
