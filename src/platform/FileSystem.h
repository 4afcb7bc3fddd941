#pragma once

#include <QDateTime>
#include <QString>

// The file-system helper object shared by the program's parts.
class FileSystem {
public:
    bool FileExists(const QString &path) const;
    bool FolderExists(const QString &path) const;
    qint64 FileSize(const QString &path) const; // -1 when missing
    // Creation (birth) time where the file system records it, else the modification time;
    // invalid when the file is missing.
    QDateTime DateCreated(const QString &path) const;
    bool DeleteFile(const QString &path) const;
    bool CreateFolder(const QString &path) const; // one level; false when it exists or fails
    bool DeleteFolder(const QString &path) const;
};
