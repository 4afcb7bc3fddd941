#pragma once

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// What the tools make of their arguments: a value the option does not take is refused with a message that names
// the option, never read as 0 or cut into the range; a path is never opened before it is seen to be what it must be.
namespace ToolArguments {

// The whole number of text when it lies in [min, max]; else nothing, and error says what the option takes.
inline std::optional<qint64> WholeNumber(const QString &option, const QString &text, qint64 min, qint64 max,
                                         QString &error, int base = 10) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, base);
    if (ok && n >= min && n <= max)
        return n;
    error =
        QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"").arg(option).arg(min).arg(max).arg(text);
    return std::nullopt;
}

// The bytes of the regular file at path; a pipe, device or folder is refused without being waited on.
inline std::optional<QByteArray> ReadRegularFile(const QString &option, const QString &path, QString &error) {
    QFile file(path);
    QString why;
    if (!OpenRegularFile(file, QIODevice::ReadOnly, &why)) {
        error = QStringLiteral("--%1: %2").arg(option, why);
        return std::nullopt;
    }
    return file.readAll();
}

// A file the tool writes only later (when it ends, after a run) is looked at before anything runs: it must be one that
// MayWriteFile lets a writer replace, in a folder that is there and may be written. Else false, and error names the
// option, the path and the cause.
inline bool FileToWrite(const QString &option, const QString &path, QString &error) {
    QString why;
    if (!IsFileOrMissing(path, &why)) {
        error = QStringLiteral("--%1: %2").arg(option, why);
        return false;
    }
    const QByteArray folder = PathBytes(QFileInfo(path).absolutePath());
    struct stat st {};
    int cause = 0;
    if (::stat(folder.constData(), &st) != 0)
        cause = errno;
    else if (!S_ISDIR(st.st_mode))
        cause = ENOTDIR;
    else if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        cause = errno;
    if (cause != 0) {
        error =
            QStringLiteral("--%1: cannot write %2: %3").arg(option, path, QString::fromLocal8Bit(std::strerror(cause)));
        return false;
    }
    if (!MayWriteFile(path, &why)) {
        error = QStringLiteral("--%1: cannot write %2").arg(option, why);
        return false;
    }
    return true;
}

} // namespace ToolArguments
