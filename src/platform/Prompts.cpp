#include "platform/Prompts.h"

QString Prompts::NormalizeFolderPath(const QString &path) {
    // One file-system root here, where Windows has a root per drive.
    if (path.isEmpty() || path == QLatin1String("/"))
        return QStringLiteral("/");
    if (path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}
