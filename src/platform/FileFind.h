#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What one match of a file search reports.
struct FindRecord {
    // The classic attribute bits the program may test.
    static constexpr long FILE_ATTRIBUTE_READONLY = 0x1;
    static constexpr long FILE_ATTRIBUTE_HIDDEN = 0x2;
    static constexpr long FILE_ATTRIBUTE_DIRECTORY = 0x10;
    static constexpr long FILE_ATTRIBUTE_NORMAL = 0x80;

    long FileAttributes = 0;
    QDateTime CreationTime; // birth time where the file system keeps it, else the modification time
    QDateTime LastAccessTime;
    QDateTime LastWriteTime;
    qint64 FileSize = 0;
    QString FileName; // the name alone, without its folder
};

// A file search over one folder with one search kept open at a time. The pattern is a path whose
// last part may hold * and ?; matches come sorted by name.
class FileFind {
public:
    bool FileFindFirst(const QString &pattern, FindRecord &record);
    bool FileFindNext(FindRecord &record);
    bool FileFindClose();

private:
    bool fill(FindRecord &record);

    bool m_open = false;
    QString m_folder;
    QStringList m_names;
    qsizetype m_next = 0;
};
