#include "platform/FileSystem.h"
#include "platform/KeptBytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString notAFile(const QString &path, mode_t mode) {
    const char *kind = S_ISFIFO(mode)                   ? "a pipe"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISDIR(mode)                  ? "a folder"
                                                        : "no regular file";
    return path + QStringLiteral(" is ") + QLatin1String(kind) + QStringLiteral(", not a file");
}

// The last level of a path holds bytes of another code page: Qt cannot name that file.
bool nameHoldsKeptBytes(const QString &path) {
    for (qsizetype i = path.lastIndexOf(QLatin1Char('/')) + 1; i < path.size(); ++i)
        if (KeptBytes::isKeptByte(path[i].unicode()) && KeptBytes::isLoneAt(path, i))
            return true;
    return false;
}

// The name's own bytes that a save file aimed by AimSaveFile is to have once committed.
constexpr const char *KeptNameProperty = "keptName";

} // namespace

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

namespace {

// Removes everything in the opened folder, each entry relative to it: an entry swapped meanwhile for a link
// is removed as the link, and a folder is entered only as the folder it is (O_NOFOLLOW).
bool fileSystemEmptyFolder(int folder) {
    const int listing = ::dup(folder);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    std::vector<std::string> names; // read first: removing while reading may skip entries
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    bool ok = true;
    for (const std::string &name : names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ok = (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) && ok;
            continue;
        }
        const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            ok = false;
            continue;
        }
        ok = fileSystemEmptyFolder(sub) && ok;
        ::close(sub);
        ok = ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    }
    return ok;
}

} // namespace

FolderIdentity IdentifyFolder(const QString &path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

bool FileSystem::DeleteFolder(const QString &path, const FolderIdentity &only) const {
    const QFileInfo info(QDir::cleanPath(path));
    if (path.isEmpty() || info.fileName().isEmpty())
        return false;
    const int parent = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    const QByteArray name = QFile::encodeName(info.fileName());
    const int folder = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = folder >= 0;
    if (ok && only.isValid()) {
        struct stat st {};
        ok = ::fstat(folder, &st) == 0 && FolderIdentity{quint64(st.st_dev), quint64(st.st_ino)} == only;
    }
    if (ok)
        ok = fileSystemEmptyFolder(folder);
    if (folder >= 0)
        ::close(folder);
    // Only an empty folder goes by name here, so one swapped in meanwhile loses nothing.
    if (ok)
        ok = ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
    ::close(parent);
    return ok;
}

bool CommitSaveFile(QSaveFile &file, QString *error) {
    QString reason;
    errno = 0;
    bool ok =
        file.isOpen() && file.error() == QFileDevice::NoError && file.flush() && file.error() == QFileDevice::NoError;
    if (!ok) // a buffered write that failed: errno tells why (a full disk), where Qt has no text for it
        reason = errno != 0 ? qt_error_string(errno) : file.errorString();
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
    } else if (const QByteArray kept = file.property(KeptNameProperty).toByteArray(); ok && !kept.isEmpty()) {
        // Complete under its stand-in name: now it takes the name's own bytes, replacing the old file at once.
        const QByteArray standIn = PathBytes(file.fileName());
        if (::rename(standIn.constData(), kept.constData()) != 0) {
            ok = false;
            reason = qt_error_string(errno);
            ::unlink(standIn.constData());
        }
    } else if (!ok) {
        file.cancelWriting();
        file.commit(); // drops the temporary file
    }
    if (!ok && error)
        *error = reason;
    return ok;
}

bool IsFileOrMissing(const QString &path, QString *error) {
    struct stat st {};
    if (::stat(PathBytes(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return true; // missing (or out of reach): the open tells
    if (error)
        *error = notAFile(path, st.st_mode);
    return false;
}

bool MayWriteFile(const QString &path, QString *error) {
    if (!IsFileOrMissing(path, error))
        return false;
    // Asked with the rights an open would have (the effective ones): a file root may override is root's to write.
    if (::faccessat(AT_FDCWD, PathBytes(path).constData(), W_OK, AT_EACCESS) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + qt_error_string(errno);
    return false;
}

bool OpenRegularFile(QFile &file, QIODevice::OpenMode mode, QString *error) {
    const QString path = file.fileName();
    // Looked at first, so that not even a non-blocking open touches a device.
    if (!IsFileOrMissing(path, error))
        return false;
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode & QIODevice::Append)
        mode |= QIODevice::WriteOnly;
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= O_RDWR;
    else if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (mode & QIODevice::WriteOnly) {
        flags |= O_CREAT;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
        else if ((mode & QIODevice::Truncate) || !(mode & QIODevice::ReadOnly))
            flags |= O_TRUNC; // as QFile: write-only without append truncates
    }
    const QByteArray name = PathBytes(path);
    int fd;
    do
        fd = ::open(name.constData(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EWOULDBLOCK) {
        // Another process holds a lease on the file (a file server sharing it): wait for it as a plain open does,
        // but only for the very file that is seen to be a regular one, never a pipe put there meanwhile.
        const int found = ::open(name.constData(), O_PATH | O_CLOEXEC);
        struct stat st {};
        if (found >= 0 && ::fstat(found, &st) == 0 && S_ISREG(st.st_mode)) {
            const QByteArray same = "/proc/self/fd/" + QByteArray::number(found);
            do
                fd = ::open(same.constData(), flags & ~O_NONBLOCK, 0666);
            while (fd < 0 && errno == EINTR);
            const int saved = errno;
            ::close(found);
            errno = saved;
        } else {
            if (found >= 0)
                ::close(found);
            errno = EWOULDBLOCK;
        }
    }
    if (fd < 0) {
        if (error)
            *error = path + QStringLiteral(": ") + qt_error_string(errno);
        return false;
    }
    // What was opened, not what the name showed a moment before.
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = path + QStringLiteral(": ") + qt_error_string(errno);
    else if (!S_ISREG(st.st_mode))
        why = notAFile(path, st.st_mode);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        ::close(fd);
        return false;
    }
    if (!file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

void AimSaveFile(QSaveFile &file, const QString &path) {
    if (!nameHoldsKeptBytes(path)) {
        file.setFileName(path);
        file.setProperty(KeptNameProperty, QVariant());
        return;
    }
    // One stand-in per name: two names that differ in such a byte never meet under it.
    const QByteArray kept = PathBytes(path);
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(kept, QCryptographicHash::Sha1).toHex().left(16));
    file.setFileName(path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral(".kept-") + hash +
                     QStringLiteral(".part"));
    file.setProperty(KeptNameProperty, kept);
}

bool RemoveWritableFile(const QString &path) {
    const QByteArray bytes = PathBytes(path);
    struct stat st {};
    return ::lstat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode) && MayWriteFile(path) &&
           ::unlink(bytes.constData()) == 0;
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error) {
    QSaveFile file; // dropped unless committed
    AimSaveFile(file, path);
    if (!MayWriteFile(path, error))
        return false;
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        if (error)
            *error = errno != 0 ? qt_error_string(errno) : file.errorString();
        return false;
    }
    return CommitSaveFile(file, error);
}

QByteArray PathBytes(const QString &path) {
    return KeptBytes::encode(path);
}

bool MakeFolderPath(const QString &path) {
    if (path.isEmpty())
        return false;
    const QByteArray bytes = PathBytes(path);
    for (qsizetype end = bytes.indexOf('/', 1); end > 0; end = bytes.indexOf('/', end + 1))
        ::mkdir(bytes.left(end).constData(), 0777);
    ::mkdir(bytes.constData(), 0777);
    struct stat st {};
    return ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolder(const QString &path) {
    struct stat st {};
    return ::stat(PathBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString StoredFolderFault(const QString &folder) {
    if (folder.isEmpty())
        return QStringLiteral("no folder is set");
    if (!folder.startsWith(QLatin1Char('/')))
        return QStringLiteral("it is no absolute path");
    return QString();
}

bool FolderMaking::Make(const QString &path, QString *error) {
    const auto failed = [&](const QString &why) {
        Undo();
        if (error)
            *error = why;
        return false;
    };
    const QByteArray bytes = PathBytes(path);
    // Checked before anything is made: a file of the longest name the system takes must fit below it.
    if (bytes.size() + 1 + NAME_MAX >= PATH_MAX)
        return failed(QStringLiteral("%1: the path is too long to hold files (%2 bytes; at most %3)")
                          .arg(path)
                          .arg(bytes.size())
                          .arg(PATH_MAX - 2 - NAME_MAX));
    for (qsizetype end = bytes.indexOf('/', 1);; end = bytes.indexOf('/', end + 1)) {
        const QByteArray level = end < 0 ? bytes : bytes.left(end);
        struct stat st {};
        if (::stat(level.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return failed(KeptBytes::decode(level) + (S_ISREG(st.st_mode)
                                                              ? QStringLiteral(" is a file, not a folder")
                                                              : QStringLiteral(": ") + qt_error_string(ENOTDIR)));
        } else if (errno != ENOENT || ::mkdir(level.constData(), 0777) != 0) {
            return failed(KeptBytes::decode(level) + QStringLiteral(": ") + qt_error_string(errno));
        } else {
            m_made.push_back(level);
        }
        if (end < 0)
            break;
    }
    // Asked with the rights a write would have (the effective ones).
    if (::faccessat(AT_FDCWD, bytes.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return failed(path + QStringLiteral(": ") + qt_error_string(errno));
    return true;
}

void FolderMaking::Undo() {
    const int saved = errno;
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
        ::rmdir(it->constData());
    m_made.clear();
    errno = saved;
}

namespace {
const QLatin1StringView LinkPrefix("/folder-");
constexpr qsizetype LinkHashLength = 16;
} // namespace

QString ReachablePath(const QString &path, const QString &linkFolder) {
    qsizetype last = -1;
    for (qsizetype i = 0; i < path.size(); ++i)
        if (KeptBytes::isKeptByte(path[i].unicode()) && KeptBytes::isLoneAt(path, i))
            last = i;
    if (last < 0 || linkFolder.isEmpty())
        return path;
    const qsizetype end = path.indexOf(QLatin1Char('/'), last);
    QByteArray target = PathBytes(end < 0 ? path : path.left(end));
    if (!target.startsWith('/')) // a link's relative target would be taken from the link's folder
        target.prepend(QFile::encodeName(QDir::currentPath()) + '/');
    // Named after the bytes it leads to: the same folder keeps its link from one start to the next.
    const QString link =
        linkFolder + LinkPrefix +
        QString::fromLatin1(QCryptographicHash::hash(target, QCryptographicHash::Sha1).toHex().left(LinkHashLength));
    const QString rest = end < 0 ? QString() : path.mid(end);
    const QByteArray linkName = QFile::encodeName(link);
    char found[PATH_MAX];
    const ssize_t n = ::readlink(linkName.constData(), found, sizeof found);
    if (n >= 0 && QByteArray(found, n) == target)
        return link + rest;
    // Made beside it and renamed over it, so that a start meeting another never sees a link half made.
    const QByteArray made = linkName + ".new-" + QByteArray::number(::getpid());
    ::unlink(made.constData());
    if (::symlink(target.constData(), made.constData()) != 0)
        return path;
    if (::rename(made.constData(), linkName.constData()) != 0) {
        ::unlink(made.constData());
        return path;
    }
    return link + rest;
}

QString UserPath(const QString &text, const QString &linkFolder) {
    if (linkFolder.isEmpty())
        return text;
    const QString prefix = linkFolder + LinkPrefix;
    QString out;
    qsizetype done = 0;
    for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
        const qsizetype end = at + prefix.size() + LinkHashLength;
        if (end > text.size() || (end < text.size() && text[end] != QLatin1Char('/') && text[end].isLetterOrNumber()))
            continue;
        char found[PATH_MAX];
        const ssize_t n = ::readlink(QFile::encodeName(text.mid(at, end - at)).constData(), found, sizeof found);
        if (n <= 0)
            continue; // not one of the links (any more): left as it stands
        out += QStringView(text).mid(done, at - done);
        out += KeptBytes::decode(QByteArrayView(found, n));
        done = end;
    }
    if (done == 0)
        return text;
    out += QStringView(text).mid(done);
    return out;
}
