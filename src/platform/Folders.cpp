#include "platform/Folders.h"

#include <QDir>
#include <QStandardPaths>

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

QString Folders::TempFolder() {
    QString temp = QDir::tempPath();
    if (temp.isEmpty()) // TMPDIR names a folder that does not exist
        temp = QStringLiteral("/tmp");
    return withoutTrailingSlash(temp) + QStringLiteral("/ORMEL/Kerno");
}
