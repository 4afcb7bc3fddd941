/*
 * Searches one folder by pattern and hands out the matches one per call. FileFindFirst takes the
 * whole list of names at once; fill then reads each entry's details only when its turn comes.
 * FileFindNext works only after a successful listing.
 */
#include "platform/FileFind.h"

#include <QDir>
#include <QFileInfo>

bool FileFind::FileFindFirst(const QString &pattern, FindRecord &record) {
    // A new search replaces the kept one.
    m_open = false;
    m_names.clear();
    m_next = 0;

    const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : pattern.left(slash));
    const QString filePattern = pattern.mid(slash + 1);
    if (filePattern.isEmpty())
        return false;

    QDir dir(folder);
    // Windows matches names without regard to letter case; so does the search here.
    const QStringList names = dir.entryList(
        {filePattern}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    if (names.isEmpty())
        return false;
    m_folder = folder;
    m_names = names;
    m_open = true;
    return fill(record);
}

bool FileFind::FileFindNext(FindRecord &record) {
    if (!m_open)
        return false;
    return fill(record);
}

// The search stays open after its last match, so closing it then still returns true.
bool FileFind::FileFindClose() {
    if (!m_open)
        return false;
    m_open = false;
    m_names.clear();
    m_next = 0;
    return true;
}

bool FileFind::fill(FindRecord &record) {
    // Leaves the record untouched when no name is left.
    while (m_next < m_names.size()) {
        const QString name = m_names[m_next++];
        const QFileInfo fi(m_folder + QLatin1Char('/') + name);
        // exists() follows links, so a link without a target is skipped too.
        if (!fi.exists())
            continue; // removed since the listing
        record = FindRecord();
        record.FileName = name;
        record.FileSize = fi.isFile() ? fi.size() : 0;
        record.LastWriteTime = fi.lastModified();
        record.LastAccessTime = fi.lastRead();
        record.CreationTime = fi.birthTime().isValid() ? fi.birthTime() : fi.lastModified();
        long attributes = 0;
        if (fi.isDir())
            attributes |= FindRecord::FILE_ATTRIBUTE_DIRECTORY;
        if (!fi.isWritable())
            attributes |= FindRecord::FILE_ATTRIBUTE_READONLY;
        if (name.startsWith(QLatin1Char('.')))
            attributes |= FindRecord::FILE_ATTRIBUTE_HIDDEN;
        // NORMAL stands alone: a hidden read-only file gives 0x3, a plain writable one 0x80.
        record.FileAttributes = attributes ? attributes : FindRecord::FILE_ATTRIBUTE_NORMAL;
        return true;
    }
    return false;
}
