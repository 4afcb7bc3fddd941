#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

bool FileSystem::FileExists(const QString &path) const {
    QFileInfo fi(path);
    return fi.exists() && fi.isFile();
}

bool FileSystem::FolderExists(const QString &path) const {
    QFileInfo fi(path);
    return fi.exists() && fi.isDir();
}

qint64 FileSystem::FileSize(const QString &path) const {
    QFileInfo fi(path);
    return fi.isFile() ? fi.size() : -1;
}

QDateTime FileSystem::DateCreated(const QString &path) const {
    QFileInfo fi(path);
    if (!fi.exists())
        return QDateTime();
    const QDateTime birth = fi.birthTime();
    return birth.isValid() ? birth : fi.lastModified();
}

bool FileSystem::DeleteFile(const QString &path) const {
    return FileExists(path) && QFile::remove(path);
}

bool FileSystem::CreateFolder(const QString &path) const {
    if (path.isEmpty() || QFileInfo::exists(path))
        return false;
    return QDir().mkdir(path);
}

bool FileSystem::DeleteFolder(const QString &path) const {
    return FolderExists(path) && QDir(path).removeRecursively();
}

bool CommitSaveFile(QSaveFile &file, QString *error) {
    QString reason;
    bool ok =
        file.isOpen() && file.error() == QFileDevice::NoError && file.flush() && file.error() == QFileDevice::NoError;
    if (!ok)
        reason = file.errorString();
    if (ok && file.handle() >= 0) {
        int rc;
        do
            rc = ::fsync(file.handle());
        while (rc != 0 && errno == EINTR);
        ok = rc == 0;
        if (!ok)
            reason = qt_error_string(errno);
    }
    if (ok && !file.commit()) {
        ok = false;
        reason = file.errorString();
    } else if (!ok) {
        file.cancelWriting();
        file.commit(); // drops the temporary file
    }
    if (!ok && error)
        *error = reason;
    return ok;
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error) {
    QSaveFile file(path); // dropped unless committed
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return CommitSaveFile(file, error);
}
