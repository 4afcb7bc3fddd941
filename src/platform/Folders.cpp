#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString foldersErrorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString foldersModeText(mode_t mode) {
    return QStringLiteral("mode %1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

QByteArray foldersProcText(const char *path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Inside a user namespace that does not map the machine's users (a rootless container, a desktop app sandbox)
// their files show as the overflow user; no one in here can act as that user, so what belongs to it is as safe
// from the users in here as root's is outside. Where that user is mapped, it is a user like any other.
bool foldersOwnerNoOneHereCanBe(uid_t owner) {
    bool ok = false;
    const uint overflow = foldersProcText("/proc/sys/kernel/overflowuid").trimmed().toUInt(&ok);
    if (!ok || owner != overflow)
        return false;
    const QByteArray map = foldersProcText("/proc/self/uid_map");
    if (map.trimmed().isEmpty())
        return false; // nothing known: a user like any other
    for (const QByteArray &line : map.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 3)
            continue;
        const qulonglong first = fields[0].toULongLong();
        if (owner >= first && owner - first < fields[2].toULongLong())
            return false;
    }
    return true;
}

// Why another user could rename or replace what lies in folder, or "" when no one can: the folder and every
// folder above it belong to root or this user (or, in a sandbox, to the overflow user no one there can be), and
// none lets others write into it unless its sticky bit keeps them to their own entries. A link on the way sits in
// a folder checked before it; its target is checked too.
QString foldersOpenToOthers(const QString &folder, int depth = 0) {
    const QStringList parts = QDir::cleanPath(QDir(folder).absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (qsizetype i = -1; i < parts.size(); ++i) {
        prefix = i < 0 ? QStringLiteral("/") : (i == 0 ? QString() : prefix) + QLatin1Char('/') + parts[i];
        const QByteArray name = QFile::encodeName(prefix);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0)
            return QStringLiteral("\"%1\": %2").arg(prefix, foldersErrorText());
        if (S_ISLNK(st.st_mode)) {
            char *real = depth == 0 ? ::realpath(name.constData(), nullptr) : nullptr;
            if (!real)
                return QStringLiteral("\"%1\" is a symbolic link that cannot be followed").arg(prefix);
            const QString target = QFile::decodeName(real);
            ::free(real);
            if (QString why = foldersOpenToOthers(target, depth + 1); !why.isEmpty())
                return why;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("\"%1\" is not a folder").arg(prefix);
        if (st.st_uid != 0 && st.st_uid != ::geteuid() && !foldersOwnerNoOneHereCanBe(st.st_uid))
            return QStringLiteral("\"%1\" belongs to another user (user id %2)").arg(prefix).arg(uint(st.st_uid));
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
            return QStringLiteral("other users may write into \"%1\" (%2)").arg(prefix, foldersModeText(st.st_mode));
    }
    return QString();
}

// A folder of this user alone beside wanted, named wanted + "-XXXXXX": one an earlier start left that passes
// the check, so that a blocked folder does not leave a new one behind at every start, else a new one whose
// name no one can know beforehand. "" with why when none could be had.
QString foldersBeside(const QString &wanted, QString *why) {
    const QString base = QFileInfo(wanted).absolutePath();
    const QString leaf = QFileInfo(wanted).fileName();
    if (QString open = foldersOpenToOthers(base); !open.isEmpty()) {
        *why = open;
        return QString();
    }
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : QDir(base).entryList({leaf + QStringLiteral("-??????")}, all, QDir::Name)) {
        const QString earlier = base + QLatin1Char('/') + name;
        if (Folders::MakePrivateFolder(earlier))
            return earlier;
    }
    QByteArray pattern = QFile::encodeName(wanted) + "-XXXXXX";
    const char *made = ::mkdtemp(pattern.data());
    if (!made) {
        *why = foldersErrorText();
        return QString();
    }
    const QString other = QFile::decodeName(pattern);
    if (::chmod(made, 0700) != 0 || !Folders::MakePrivateFolder(other, why)) {
        if (why->isEmpty())
            *why = foldersErrorText();
        ::rmdir(pattern.constData());
        return QString();
    }
    return other;
}

// folder/leaf made ready by MakePrivateFolder, or a folder beside it; "" with why when neither could be had.
QString foldersPrivateIn(const QString &folder, const QString &leaf, QString *why) {
    const QString base = QDir(folder).canonicalPath();
    if (base.isEmpty()) {
        *why = QStringLiteral("no folder \"%1\"").arg(folder);
        return QString();
    }
    const QString wanted = base + QLatin1Char('/') + leaf;
    if (Folders::MakePrivateFolder(wanted, why))
        return wanted;
    return foldersBeside(wanted, why);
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
    // Qt takes TMPDIR as it is; one that names no folder this user may make names in (missing, a file, read-only)
    // would put every temporary name where none can be made. Asked with the rights a make would have.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || !QFileInfo(temp).isDir() ||
        ::faccessat(AT_FDCWD, QFile::encodeName(temp).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return QStringLiteral("/tmp");
    return withoutTrailingSlash(temp);
}

void Folders::SettleTempEnvironment() {
    if (qEnvironmentVariableIsEmpty("TMPDIR"))
        return;
    const QString system = SystemTempFolder();
    if (QDir::tempPath() != system)
        qputenv("TMPDIR", QFile::encodeName(system));
}

QString Folders::TempFolder() {
    return SystemTempFolder() + QStringLiteral("/ORMEL-Kerno-%1").arg(uint(geteuid()));
}

bool Folders::CreateOwnFolderPath(const QString &path) {
    if (path.isEmpty())
        return false;
    qsizetype end = 0;
    do {
        end = path.indexOf(QLatin1Char('/'), end + 1);
        const QByteArray level = QFile::encodeName(end < 0 ? path : path.left(end));
        // A level made here gets no group or other bits whatever the umask: with them (umask 002) the
        // temporary folder below it would fail its check.
        if (::mkdir(level.constData(), 0700) == 0)
            ::chmod(level.constData(), 0700);
    } while (end >= 0);
    return QFileInfo(path).isDir();
}

bool Folders::MakePrivateFolder(const QString &path, QString *why) {
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("no folder"));
    // Where another user may rename entries, the folder checked here could be swapped for a link or a folder
    // of theirs at any later use of its path.
    if (QString open = foldersOpenToOthers(QFileInfo(QDir::cleanPath(path)).absolutePath()); !open.isEmpty())
        return refuse(open);
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0) {
        // The umask may have taken bits away; this user needs all three.
        if (::chmod(name.constData(), 0700) != 0)
            return refuse(foldersErrorText());
    } else if (errno != EEXIST) {
        return refuse(foldersErrorText());
    }
    // The folder as it is, not where a link would lead: whoever owns it or may write into it could read or
    // swap what the program puts there.
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return refuse(foldersErrorText());
    if (S_ISLNK(st.st_mode))
        return refuse(QStringLiteral("it is a symbolic link"));
    if (!S_ISDIR(st.st_mode))
        return refuse(QStringLiteral("it is not a folder"));
    if (st.st_uid != ::geteuid())
        return refuse(QStringLiteral("it belongs to another user (user id %1)").arg(uint(st.st_uid)));
    if ((st.st_mode & 077) != 0)
        return refuse(QStringLiteral("other users may use it (%1)").arg(foldersModeText(st.st_mode)));
    if ((st.st_mode & 0700) != 0700)
        return refuse(QStringLiteral("this user may not use it (%1)").arg(foldersModeText(st.st_mode)));
    return true;
}

QString Folders::PrivateTempFolder(QString *problem) {
    if (problem)
        problem->clear();
    const QString wanted = TempFolder();
    QString why;
    if (MakePrivateFolder(wanted, &why))
        return wanted;
    // Someone else's folder in the way: one beside it. Where others may write into the temporary folder, no
    // name in it is safe: this user's runtime folder, else the program's data folder, is taken instead.
    QString otherWhy;
    QString other = foldersBeside(wanted, &otherWhy);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (other.isEmpty() && QDir::isAbsolutePath(runtime))
        other = foldersPrivateIn(runtime, QFileInfo(wanted).fileName(), &otherWhy);
    if (other.isEmpty() && CreateOwnFolderPath(AppDataFolder()))
        other = foldersPrivateIn(AppDataFolder(), QStringLiteral("Temp"), &otherWhy);
    if (problem) {
        *problem = QStringLiteral("The temporary folder \"%1\" cannot be used: %2; ").arg(wanted, why) +
                   (!other.isEmpty() ? QStringLiteral("\"%1\" is used instead").arg(other)
                                     : QStringLiteral("no other could be made: %1").arg(otherWhy));
    }
    return other;
}
