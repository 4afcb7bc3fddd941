/*
 * Runs wildcard searches through one FileFind object against a temporary folder that is filled
 * anew for each test. FileFindFirst starts a search and puts its first match into the caller's
 * FindRecord, FileFindNext moves that record on, and FileFindClose ends the search. The object
 * keeps a single search between calls, so the order of calls within a test matters.
 */
#include "platform/FileFind.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FileFindTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name :
             {"tmpInfo_17_b.xml", "tmpInfo_17_a.xml", "tmpInfo_17_c.txt", "tmpInfo_2_a.xml", "tmpInfo_17_A.xml"}) {
            QFile f(dir.path() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("12345");
        }
        // A folder whose name ends in .xml shows that matches are not limited to files.
        QDir(dir.path()).mkdir("tmpInfo_17_sub.xml");
    }

    QStringList all(const QString &pattern) {
        QStringList names;
        FindRecord r;
        // FileFindFirst already delivers a match, so its name is taken before FileFindNext is
        // called; without a match the list stays empty.
        for (bool more = find.FileFindFirst(dir.path() + "/" + pattern, r); more; more = find.FileFindNext(r))
            names << r.FileName;
        find.FileFindClose();
        return names;
    }

    QTemporaryDir dir;
    FileFind find;
};

} // namespace

TEST_F(FileFindTest, MatchesComeSortedByName) {
    // Upper case sorts before lower case, so "A" precedes "a". Both names must exist side by side,
    // which needs a case-sensitive file system.
    EXPECT_EQ(all("tmpInfo_17_*.xml"),
              QStringList({"tmpInfo_17_A.xml", "tmpInfo_17_a.xml", "tmpInfo_17_b.xml", "tmpInfo_17_sub.xml"}));
    // The ? covers one character: "2" fits, "17" does not.
    EXPECT_EQ(all("tmpInfo_?_a.xml"), QStringList({"tmpInfo_2_a.xml"}));
    EXPECT_EQ(all("*.txt"), QStringList({"tmpInfo_17_c.txt"}));
    EXPECT_EQ(all("tmpInfo_17_c.txt"), QStringList({"tmpInfo_17_c.txt"}));
}

TEST_F(FileFindTest, RecordDescribesTheMatch) {
    FindRecord r;
    ASSERT_TRUE(find.FileFindFirst(dir.path() + "/tmpInfo_17_b.xml", r));
    EXPECT_EQ(r.FileName, "tmpInfo_17_b.xml");
    EXPECT_EQ(r.FileSize, 5);
    EXPECT_TRUE(r.LastWriteTime.isValid());
    EXPECT_TRUE(r.CreationTime.isValid());
    EXPECT_FALSE(r.FileAttributes & FindRecord::FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(find.FileFindFirst(dir.path() + "/*sub*", r));
    EXPECT_TRUE(r.FileAttributes & FindRecord::FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileFindTest, OneSearchIsKeptOpenUntilClosed) {
    FindRecord r;
    // Nothing found: no search stays open.
    EXPECT_FALSE(find.FileFindFirst(dir.path() + "/*.none", r));
    EXPECT_FALSE(find.FileFindClose());
    EXPECT_FALSE(find.FileFindFirst(dir.path() + "/missing-folder/*.xml", r));
    EXPECT_FALSE(find.FileFindNext(r));

    ASSERT_TRUE(find.FileFindFirst(dir.path() + "/*.txt", r));
    // Running out of matches does not close the search, so the first close still succeeds and only
    // the second returns false.
    EXPECT_FALSE(find.FileFindNext(r));
    EXPECT_TRUE(find.FileFindClose());
    EXPECT_FALSE(find.FileFindClose());

    // A new search replaces the kept one.
    ASSERT_TRUE(find.FileFindFirst(dir.path() + "/tmpInfo_17_*.xml", r));
    ASSERT_TRUE(find.FileFindFirst(dir.path() + "/tmpInfo_2_*", r));
    EXPECT_EQ(r.FileName, "tmpInfo_2_a.xml");
    // Were the earlier search still in use, tmpInfo_17_a.xml would come next here.
    EXPECT_FALSE(find.FileFindNext(r));
    EXPECT_TRUE(find.FileFindClose());
}

TEST_F(FileFindTest, FilesRemovedDuringTheSearchAreSkipped) {
    FindRecord r;
    ASSERT_TRUE(find.FileFindFirst(dir.path() + "/tmpInfo_17_*.xml", r));
    EXPECT_EQ(r.FileName, "tmpInfo_17_A.xml");
    // Removed only after the search has begun, this file would have been the next match by name.
    ASSERT_TRUE(QFile::remove(dir.path() + "/tmpInfo_17_a.xml"));
    ASSERT_TRUE(find.FileFindNext(r));
    EXPECT_EQ(r.FileName, "tmpInfo_17_b.xml");
}
