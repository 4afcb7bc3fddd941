#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

// The directory chooser without its widgets: a list of volumes ("/" and the mounted ones) above the
// folder list of the current path, and the path chosen. A path selects the volume that holds it; a path
// the folder list does not take is shortened a character at a time until it does.
class DirectoryChooser {
public:
    DirectoryChooser();

    // The file system as the chooser sees it; tests set their own.
    std::function<QStringList()> MountedVolumes;
    std::function<bool(const QString &)> FolderExists;
    std::function<bool(const QString &)> FolderReadable;

    QStringList Drives; // the volumes' mount points, "/" first
    int DriveIndex = 0; // the selected volume
    QString FolderPath; // the folder list's path
    bool CoverVisible = false;
    bool OKEnabled = true;

    void RefreshDrives();
    QString SelectedPath() const { return m_selectedPath; }
    void SetSelectedPath(const QString &path);
    // A volume chosen in the list: the folder list goes to its root.
    void DriveChange(int index);
    // The folder list's path; false when it does not take it.
    bool SetFolderPath(const QString &path);
    // OK stores the folder list's path.
    void OK() { m_selectedPath = FolderPath; }
    // The index of the volume that holds the path: the longest mount point it lies below.
    int DriveOf(const QString &path) const;

    // The layout in twips for a window of this size: the width at least 2910, the folder list filling
    // the height, the buttons at the lower right.
    struct Layout {
        int Width = 0, Height = 0;
        QRect Drive, Folders, OK, Cancel;
    };
    static Layout Arrange(int widthTwips, int heightTwips);

private:
    QString m_selectedPath;
};
