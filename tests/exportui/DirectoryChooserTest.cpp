/*
 * Tests the folder chooser at two levels. The DirectoryChooser tests replace its three file system
 * callbacks with a made-up tree, so drive choice, path shortening and layout arithmetic run
 * without touching the disk. The window tests drive frmDirectoryTree over real temporary folders
 * and check that its embedded Chooser, its list and its buttons agree with the path that was set.
 * The window is also expected to report back to its parent through ChildProcessHost.
 */
#include "exportui/DirectoryChooser.h"
#include "exportui/frmDirectoryTree.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A chooser over a made-up file system: the volumes "/" and "/media/usb" (not readable) and
// "/media/usb2", and these folders.
DirectoryChooser fakeChooser() {
    DirectoryChooser c;
    // Static because the lambda below captures nothing, and because the returned chooser still
    // calls it after this function has ended.
    static const QStringList folders = {"/", "/data", "/data/sub", "/media", "/media/usb", "/media/usb2",
                                        "/media/usb2/photos"};
    // Deliberately out of order: the tests expect Drives sorted, which puts "/media/usb" at index
    // 1 and "/media/usb2" at index 2.
    c.MountedVolumes = [] { return QStringList{"/media/usb2", "/", "/media/usb"}; };
    c.FolderExists = [](const QString &p) { return folders.contains(p); };
    c.FolderReadable = [](const QString &p) { return folders.contains(p) && p != QLatin1String("/media/usb"); };
    // Has to follow the callbacks, since the drive list is built from what they report.
    c.RefreshDrives();
    return c;
}

TEST(DirectoryChooser, SelectedPathShortensToTheDeepestFolder) {
    struct Case {
        const char *path;
        const char *drive;
        const char *folder;
        const char *selected;
        bool covered;
    } cases[] = {
        {"/data/Missing", "/", "/data", "/data", false},
        {"/data/sub/", "/", "/data/sub", "/data/sub", false},
        {"/media/usb2/photos/2024/x", "/media/usb2", "/media/usb2/photos", "/media/usb2/photos", false},
        {"/media/usb2x", "/media/usb2", "/media/usb2", "/media/usb2", false},
        {"/media/usb/file", "/", "/media", "/media", false}, // past the unreadable volume
        {"relative/path", "/", "/", "/", false}, // counts from the working folder, which the fake lacks
    };
    for (const Case &c : cases) {
        DirectoryChooser chooser = fakeChooser();
        EXPECT_EQ(chooser.Drives, QStringList({"/", "/media/usb", "/media/usb2"}));
        // A path is cut back until a usable folder is left: "/media/usb2/photos/2024/x" loses "x"
        // and "2024" and ends at "/media/usb2/photos".
        chooser.SetSelectedPath(QString::fromLatin1(c.path));
        EXPECT_EQ(chooser.Drives[chooser.DriveIndex], QString::fromLatin1(c.drive)) << c.path;
        EXPECT_EQ(chooser.FolderPath, QString::fromLatin1(c.folder)) << c.path;
        EXPECT_EQ(chooser.SelectedPath(), QString::fromLatin1(c.selected)) << c.path;
        EXPECT_EQ(chooser.CoverVisible, c.covered) << c.path;
    }
}

TEST(DirectoryChooser, UnreadableVolumeCoversAndDisablesOK) {
    DirectoryChooser chooser = fakeChooser();
    // Selects "/media/usb", which exists but cannot be read. Going on to index 2 shows that the
    // cover and the disabled OK are undone by a readable volume.
    chooser.DriveChange(1);
    EXPECT_TRUE(chooser.CoverVisible);
    EXPECT_FALSE(chooser.OKEnabled);
    chooser.DriveChange(2);
    EXPECT_FALSE(chooser.CoverVisible);
    EXPECT_TRUE(chooser.OKEnabled);
    EXPECT_EQ(chooser.FolderPath, QStringLiteral("/media/usb2"));
    chooser.OK();
    EXPECT_EQ(chooser.SelectedPath(), QStringLiteral("/media/usb2"));
}

TEST(DirectoryChooser, Layout) {
    // The rows cover width below the minimum, both sizes large enough, and both too small. For
    // 1000 x 500 the size becomes 2910 x 2175, which leaves a folder list of 2535 x 600, OK at 120
    // and Cancel at 1440.
    struct Case {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {{2790, 3960, 2910, 3960}, {5000, 6000, 5000, 6000}, {1000, 500, 2910, 2175}};
    for (const Case &c : cases) {
        const auto l = DirectoryChooser::Arrange(c.width, c.height);
        EXPECT_EQ(l.Width, c.expectedWidth);
        EXPECT_EQ(l.Height, c.expectedHeight);
        EXPECT_EQ(l.Drive.width(), l.Width - 375);
        EXPECT_EQ(l.Folders.width(), l.Width - 375);
        EXPECT_EQ(l.Folders.height(), l.Height - 1575);
        EXPECT_EQ(l.Cancel.left(), l.Width - 1470);
        EXPECT_EQ(l.OK.left(), l.Width - 2790);
        EXPECT_EQ(l.Cancel.top(), l.Folders.top() + l.Folders.height() + 120);
        EXPECT_EQ(l.OK.top(), l.Cancel.top());
    }
}

// Counts the calls instead of setting a flag, so a window that reports twice fails as well as one
// that never reports.
class RecordingParent : public QWidget, public ChildProcessHost {
public:
    int done = 0;
    void ChildProcessDone() override { ++done; }
};

TEST(DirectoryTreeWindow, OKAndCancelTellTheParent) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/Data/Inner"));
    // The first pass presses Cancel, the second OK; both must leave the parent in the same state.
    for (int ok = 0; ok < 2; ++ok) {
        RecordingParent parent;
        // Disabled beforehand, so that finding it enabled at the end proves the window did it.
        parent.setEnabled(false);
        auto *w = new frmDirectoryTree;
        w->setParentForm(&parent);
        w->setSelectedPath(dir.path() + QStringLiteral("/Data/Missing"));
        EXPECT_EQ(w->SelectedPath(), dir.path() + QStringLiteral("/Data"));
        EXPECT_EQ(w->Chooser.FolderPath, dir.path() + QStringLiteral("/Data"));
        w->show();
        w->resize(20, w->height());
        // Layout units are 1/1440 inch: at 96 dpi the minimum of 2910 gives 194 pixels. One pixel
        // is allowed for rounding.
        EXPECT_GE(w->width(), 2910 * w->logicalDpiX() / 1440 - 1);
        EXPECT_TRUE(w->cmdOK->isEnabled());
        ASSERT_GT(w->Dir1->count(), 0);
        if (ok) {
            // Saving an image does not create missing folders.
            QDir().mkpath(QStringLiteral(KERNO_BIN_DIR "/../screenshots"));
            w->resize(4000 * w->logicalDpiX() / 1440, 5000 * w->logicalDpiY() / 1440);
            w->grab().save(QStringLiteral(KERNO_BIN_DIR "/../screenshots/exportui-directory-chooser.png"));
            QTest::mouseClick(w->cmdOK, Qt::LeftButton);
        } else {
            QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
        }
        // No event loop runs here to carry out deleteLater, so pending deletions are delivered by
        // hand while the parent still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(parent.done, 1) << ok;
        EXPECT_TRUE(parent.isEnabled()) << ok;
    }
}

// An existing folder named relatively is taken from the working folder; the window shows its chain up to
// "/" (it never ended when the path stayed relative).
TEST(DirectoryTreeWindow, RelativePathIsTakenFromTheWorkingFolder) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/data/inner"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto *w = new frmDirectoryTree;
    w->setSelectedPath(QStringLiteral("data"));
    // The working folder belongs to the whole process, so it is put back at once. The checks below
    // then also show that the path was made absolute when it was set, not when it is read.
    QDir::setCurrent(previous);
    EXPECT_EQ(w->Chooser.FolderPath, dir.path() + QStringLiteral("/data"));
    EXPECT_EQ(w->SelectedPath(), dir.path() + QStringLiteral("/data"));
    // With at least two rows, the first and last items checked below exist and differ.
    ASSERT_GT(w->Dir1->count(), 1);
    EXPECT_EQ(w->Dir1->item(0)->data(Qt::UserRole).toString(), QStringLiteral("/"));
    // The subfolders follow the chain of parents, and "inner" is the only one, so it is the last
    // row.
    EXPECT_EQ(w->Dir1->item(w->Dir1->count() - 1)->data(Qt::UserRole).toString(), dir.path() + QStringLiteral("/data/inner"));
    delete w;
}

} // namespace
