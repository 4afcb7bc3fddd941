#include "exportui/DirectoryChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>

DirectoryChooser::DirectoryChooser() {
    MountedVolumes = [] {
        QStringList roots;
        for (const QStorageInfo &v : QStorageInfo::mountedVolumes())
            roots << v.rootPath();
        return roots;
    };
    FolderExists = [](const QString &p) { return QFileInfo(p).isDir(); };
    FolderReadable = [](const QString &p) {
        const QFileInfo info(p);
        return info.isDir() && info.isReadable() && info.isExecutable();
    };
    RefreshDrives();
}

void DirectoryChooser::RefreshDrives() {
    QStringList roots = MountedVolumes ? MountedVolumes() : QStringList();
    roots.removeAll(QStringLiteral("/"));
    roots.removeDuplicates();
    std::sort(roots.begin(), roots.end());
    Drives = QStringList{QStringLiteral("/")} + roots;
    DriveIndex = 0;
}

int DirectoryChooser::DriveOf(const QString &path) const {
    int best = 0;
    qsizetype bestLength = 0;
    for (int i = 0; i < Drives.size(); ++i) {
        const QString &root = Drives[i];
        const bool holds = root == QLatin1String("/") || path == root || path.startsWith(root + QLatin1Char('/'));
        if (holds && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    return best;
}

void DirectoryChooser::DriveChange(int index) {
    if (index < 0 || index >= Drives.size())
        return;
    DriveIndex = index;
    CoverVisible = false;
    OKEnabled = true;
    const QString root = Drives[index];
    if (!SetFolderPath(root)) {
        // A volume that cannot be read: its folders are covered and cannot be chosen.
        CoverVisible = true;
        OKEnabled = false;
    }
}

bool DirectoryChooser::SetFolderPath(const QString &path) {
    // Only a folder that can be listed, named absolutely (the list walks up to "/") and without a
    // trailing "/" (but for the root).
    if (path.isEmpty() || QDir::isRelativePath(path) || (path.size() > 1 && path.endsWith(QLatin1Char('/'))) ||
        !FolderExists(path) || !FolderReadable(path))
        return false;
    FolderPath = path;
    return true;
}

void DirectoryChooser::SetSelectedPath(const QString &path) {
    // A relative path counts from the working folder.
    m_selectedPath =
        path.isEmpty() || !QDir::isRelativePath(path) ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
    while (!m_selectedPath.isEmpty()) {
        DriveChange(DriveOf(m_selectedPath));
        if (SetFolderPath(m_selectedPath))
            return;
        m_selectedPath.chop(1);
    }
    // Nothing of the path was taken: the folder list stays at the root of the first volume.
    DriveChange(0);
}

DirectoryChooser::Layout DirectoryChooser::Arrange(int widthTwips, int heightTwips) {
    Layout l;
    l.Width = std::max(widthTwips, 2910);
    // The folder list keeps some height when the window is made lower than its fixed parts.
    const int folderHeight = std::max(heightTwips - 1575, 600);
    l.Drive = QRect(120, 120, l.Width - 375, 315);
    l.Folders = QRect(120, 555, l.Width - 375, folderHeight);
    const int buttonTop = l.Folders.top() + folderHeight + 120;
    l.Cancel = QRect(l.Width - 1470, buttonTop, 1215, 375);
    l.OK = QRect(l.Width - 2790, buttonTop, 1215, 375);
    l.Height = folderHeight + 1575;
    return l;
}
