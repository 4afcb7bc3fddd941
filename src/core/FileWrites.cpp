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
    // Where this record's bytes lie: each append lands at the end of the file as it is then, and another writer
    // may append between two of them.
    off_t start = -1;
    off_t end = -1;
    bool split = false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            const off_t after = ::lseek(fd, 0, SEEK_CUR); // past the bytes just appended
            if (after < 0 || (start >= 0 && after - n != end))
                split = true;
            if (start < 0)
                start = after - n;
            end = after;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int cause = n < 0 ? errno : ENOSPC;
        QString what = filePath + QStringLiteral(": ") + qt_error_string(cause);
        bool cut = done == 0;
        if (done > 0) {
            // Only while the file ends with this record's bytes alone: what another writer appended after them
            // (or between them) is never cut with them.
            struct stat now {};
            if (split || ::fstat(fd, &now) != 0 || now.st_size != end) {
                what += QStringLiteral(" - the file holds a cut record: another writer appended after it");
            } else {
                int rc;
                do
                    rc = ::ftruncate(fd, start);
                while (rc != 0 && errno == EINTR);
                if (rc == 0)
                    cut = true;
                else
                    what += QStringLiteral(" - the file holds a cut record, which could not be cut back: ") +
                            qt_error_string(errno);
            }
        }
        // A file this call made goes again while it holds nothing (its record's bytes cut away, no other writer's) and
        // is still the one at the name.
        struct stat now {};
        if (cut && !existed && ::fstat(fd, &now) == 0 && now.st_size == 0 && ::stat(name.constData(), &now) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            QFile::remove(LinkedFilePath(filePath));
        if (error)
            *error = what;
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
