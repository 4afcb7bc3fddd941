#pragma once

#include <QString>

class QByteArray;

// How an append ended.
enum class AppendResult {
    Done,
    NotOpened,  // missing folder, no permission, not a file: nothing was touched
    NotWritten, // the write failed part way: the file was cut back to what it was
};

// Appends bytes to the file (made when missing) as one record: all of them or none. They go out in one
// unbuffered write loop, so that nothing of a failed record waits in a buffer to be written at the close;
// after a failed write the file is cut back to its old size, and a file this call made is removed.
AppendResult AppendRecord(const QString &filePath, const QByteArray &bytes, QString *error = nullptr);

// The file a replacing writer writes: at the end of the links at path (one that leads nowhere counts), so
// that the new file replaces the link's target and the link stays; path itself when it is no link or the
// links go round in a circle. The same rule as QSaveFile's.
QString LinkedFilePath(const QString &path);
