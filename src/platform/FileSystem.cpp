#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool FileSystem::FileExists(const QString &path) const
{
    QFileInfo fi(path);
    return fi.exists() && fi.isFile();
}

bool FileSystem::FolderExists(const QString &path) const
{
    QFileInfo fi(path);
    return fi.exists() && fi.isDir();
}

qint64 FileSystem::FileSize(const QString &path) const
{
    QFileInfo fi(path);
    return fi.isFile() ? fi.size() : -1;
}

QDateTime FileSystem::DateCreated(const QString &path) const
{
    QFileInfo fi(path);
    if (!fi.exists())
        return QDateTime();
    const QDateTime birth = fi.birthTime();
    return birth.isValid() ? birth : fi.lastModified();
}

bool FileSystem::DeleteFile(const QString &path) const { return FileExists(path) && QFile::remove(path); }

bool FileSystem::CreateFolder(const QString &path) const
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return false;
    return QDir().mkdir(path);
}

bool FileSystem::DeleteFolder(const QString &path) const { return FolderExists(path) && QDir(path).removeRecursively(); }
