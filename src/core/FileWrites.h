#pragma once

#include <QString>

class QByteArray;

// How an append ended.
enum class AppendResult {
    Done,
    NotOpened,  // missing folder, no permission, not a file: nothing was touched
    NotWritten, // the write failed: the bytes written were cut away again, unless the error says otherwise
};

// Appends bytes to the file (made when missing) as one record: all of them or none. They go out in one
// unbuffered write loop, so that nothing of a failed record waits in a buffer to be written at the close.
// After a failed write the record's bytes are cut away again while the file ends with them alone; when another
// writer appended after them, or the cut fails (an append-only file), the file keeps the cut record and the
// error says so. A file this call made is removed again while it holds nothing.
AppendResult AppendRecord(const QString &filePath, const QByteArray &bytes, QString *error = nullptr);

// The file a replacing writer writes: at the end of the links at path (one that leads nowhere counts), so
// that the new file replaces the link's target and the link stays; path itself when it is no link or the
// links go round in a circle. The same rule as QSaveFile's.
QString LinkedFilePath(const QString &path);
