#include "core/FileWrites.h"

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

AppendResult AppendRecord(const QString &filePath, const QByteArray &bytes, QString *error) {
    const QByteArray name = QFile::encodeName(filePath);
    struct stat st {};
    const bool existed = ::stat(name.constData(), &st) == 0;
    QFile file(filePath);
    if (!OpenRegularFile(file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, error))
        return AppendResult::NotOpened;
    const int fd = file.handle();
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (error)
            *error = filePath + QStringLiteral(": ") + qt_error_string(errno);
        return AppendResult::NotOpened;
    }
    const off_t before = st.st_size;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int cause = n < 0 ? errno : ENOSPC;
        int rc;
        do
            rc = ::ftruncate(fd, before);
        while (rc != 0 && errno == EINTR);
        // Only the file this call made, as long as it is still the one at the name.
        struct stat now {};
        if (!existed && before == 0 && ::stat(name.constData(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            QFile::remove(LinkedFilePath(filePath));
        if (error)
            *error = filePath + QStringLiteral(": ") + qt_error_string(cause);
        return AppendResult::NotWritten;
    }
    return AppendResult::Done;
}

QString LinkedFilePath(const QString &path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}
