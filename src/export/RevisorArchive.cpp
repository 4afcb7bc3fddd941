#include "export/RevisorArchive.h"

#include "core/FileWrites.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <zip.h>

namespace {

// An entry whose reading fails as a full disk would: the injected packing failure.
zip_int64_t revisorFailingSource(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
    zip_error_t *error = static_cast<zip_error_t *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_READ:
        zip_error_set(error, ZIP_ER_WRITE, ENOSPC);
        return -1;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

int revisorZipFailure(zip_t *archive, QString &errorText) {
    errorText = QString::fromLocal8Bit(zip_strerror(archive));
    const int code = zip_error_code_zip(zip_get_error(archive));
    zip_discard(archive);
    return code != 0 ? code : 1;
}

} // namespace

int RevisorArchive::Pack(const QString &workFolder, const QString &dataFolderName, const QString &target,
                         QString &errorText) {
    // The export's own files only: a link would bring in a file from elsewhere.
    const QDir::Filters files = QDir::Files | QDir::NoSymLinks;
    QStringList entries;
    for (const QString &name : QDir(workFolder).entryList({QStringLiteral("*.xml")}, files, QDir::Name))
        entries << name;
    const QDir data(workFolder + QLatin1Char('/') + dataFolderName);
    for (const QString &pattern : {QStringLiteral("*.dat"), QStringLiteral("*.csv")})
        for (const QString &name : data.entryList({pattern}, files, QDir::Name))
            entries << dataFolderName + QLatin1Char('/') + name;
    // An archive without entries would remove the target on closing.
    if (entries.isEmpty()) {
        errorText = QStringLiteral("No files to pack");
        return 1;
    }

    // libzip writes the archive to a temporary file beside the file it is given and renames it over that
    // file when it closes, whatever the file's own mode: a file this program may not write is refused here, as
    // every writer refuses it. Until the rename the target is not touched, and a failure removes the temporary
    // file. Given a link's target, it replaces that and the link stays.
    if (!MayWriteFile(target, &errorText))
        return 1;
    int openError = 0;
    zip_t *archive = zip_open(PathBytes(LinkedFilePath(target)).constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, openError);
        errorText = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return openError != 0 ? openError : 1;
    }
    zip_error_t injected;
    zip_error_init(&injected);
    const auto addFailingEntry = [&]() -> bool {
        zip_source_t *src = zip_source_function(archive, revisorFailingSource, &injected);
        if (!src)
            return false;
        if (zip_file_add(archive, "injected-failure", src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            return false;
        }
        return true;
    };
    int taken = 0;
    for (const QString &entry : entries) {
        if (FailAfterEntries >= 0 && taken == FailAfterEntries && !addFailingEntry())
            break;
        const QByteArray path = QFile::encodeName(workFolder + QLatin1Char('/') + entry);
        zip_source_t *src = zip_source_file(archive, path.constData(), 0, -1);
        if (!src) {
            const int code = revisorZipFailure(archive, errorText);
            zip_error_fini(&injected);
            return code;
        }
        if (zip_file_add(archive, entry.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            const int code = revisorZipFailure(archive, errorText);
            zip_error_fini(&injected);
            return code;
        }
        ++taken;
    }
    if (FailAfterEntries >= taken)
        addFailingEntry();
    const int closed = zip_close(archive);
    int code = 0;
    if (closed < 0)
        code = revisorZipFailure(archive, errorText);
    zip_error_fini(&injected);
    return code;
}
