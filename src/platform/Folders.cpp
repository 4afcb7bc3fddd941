#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString Folders::GetSpecialFolder(long folderId) {
    switch (folderId) {
    case CSIDL_PERSONAL: {
        // QStandardPaths reads user-dirs.dirs only; the variable itself wins when the session sets it.
        const QString fromEnv = qEnvironmentVariable("XDG_DOCUMENTS_DIR");
        if (!fromEnv.isEmpty())
            return withoutTrailingSlash(QDir::cleanPath(fromEnv));
        return withoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }
    case CSIDL_APPDATA: {
        const QString base = qEnvironmentVariable("XDG_DATA_HOME");
        if (!base.isEmpty())
            return withoutTrailingSlash(QDir::cleanPath(base));
        return QDir::homePath() + QStringLiteral("/.local/share");
    }
    default:
        return QString();
    }
}

QString Folders::AppDataFolder() {
    return GetSpecialFolder(CSIDL_APPDATA) + QStringLiteral("/ORMEL/Kerno");
}

QString Folders::DocumentsFolder() {
    return GetSpecialFolder(CSIDL_PERSONAL);
}

QString Folders::SystemTempFolder() {
    const QString temp = QDir::tempPath();
    if (temp.isEmpty()) // TMPDIR names a folder that does not exist
        return QStringLiteral("/tmp");
    return withoutTrailingSlash(temp);
}

QString Folders::TempFolder() {
    return SystemTempFolder() + QStringLiteral("/ORMEL-Kerno-%1").arg(uint(geteuid()));
}

bool Folders::MakePrivateFolder(const QString &path, QString *why) {
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("no folder"));
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0) {
        // The umask may have taken bits away; this user needs all three.
        if (::chmod(name.constData(), 0700) != 0)
            return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    } else if (errno != EEXIST) {
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // The folder as it is, not where a link would lead: whoever owns it or may write into it could read or
    // swap what the program puts there.
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(st.st_mode))
        return refuse(QStringLiteral("it is not a folder"));
    if (st.st_uid != ::geteuid())
        return refuse(QStringLiteral("it belongs to another user (user id %1)").arg(uint(st.st_uid)));
    if ((st.st_mode & 077) != 0)
        return refuse(
            QStringLiteral("other users may use it (mode %1)").arg(uint(st.st_mode & 07777), 4, 8, QLatin1Char('0')));
    if ((st.st_mode & 0700) != 0700)
        return refuse(
            QStringLiteral("this user may not use it (mode %1)").arg(uint(st.st_mode & 07777), 4, 8, QLatin1Char('0')));
    return true;
}

QString Folders::PrivateTempFolder(QString *problem) {
    if (problem)
        problem->clear();
    const QString wanted = TempFolder();
    QString why;
    if (MakePrivateFolder(wanted, &why))
        return wanted;
    // Someone else's folder in the way: a new one beside it, whose name no one can know beforehand.
    QByteArray pattern = QFile::encodeName(wanted) + "-XXXXXX";
    const char *made = ::mkdtemp(pattern.data());
    const QString other = made ? QFile::decodeName(pattern) : QString();
    QString otherWhy;
    if (!made) {
        otherWhy = QString::fromLocal8Bit(std::strerror(errno));
    } else if (::chmod(made, 0700) != 0 || !MakePrivateFolder(other, &otherWhy)) {
        if (otherWhy.isEmpty())
            otherWhy = QString::fromLocal8Bit(std::strerror(errno));
        ::rmdir(pattern.constData());
    }
    const bool usable = made && otherWhy.isEmpty();
    if (problem) {
        *problem = QStringLiteral("The temporary folder \"%1\" cannot be used: %2; ").arg(wanted, why) +
                   (usable ? QStringLiteral("\"%1\" is used instead").arg(other)
                           : QStringLiteral("no other could be made: %1").arg(otherWhy));
    }
    return usable ? other : QString();
}
