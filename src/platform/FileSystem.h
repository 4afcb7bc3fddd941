#pragma once

#include <QDateTime>
#include <QString>

#include <QIODevice>
#include <vector>

class QByteArray;
class QFile;
class QSaveFile;

// A file at a path that the user or the settings name is used only when it is missing or a regular file (a
// link to one counts as one): a pipe would hold the program in its open until someone opens its other end,
// and a socket, device or folder is no file of the user's to read or replace. False for anything else, with
// a text naming the file in error.
bool IsFileOrMissing(const QString &path, QString *error = nullptr);
// Whether a writer may put its file at path: the path is missing, or a regular file as IsFileOrMissing that this
// program may write. A file it may not write (read-only) is refused and kept, also by a writer that could rename a
// new file over it in a writable folder: every writer of a file, replacing or appending, asks this first. False with
// a text naming the file and the cause in error.
bool MayWriteFile(const QString &path, QString *error = nullptr);
// Opens file under its name for mode (read, write, append, truncate) when it is missing or a regular file,
// as IsFileOrMissing; the open never waits on what is no file (non-blocking, the handle checked before it is
// used), but waits as a plain open does for a regular file that another process holds a lease on.
// While open, the file is known by its handle: fileName() is empty.
bool OpenRegularFile(QFile &file, QIODevice::OpenMode mode, QString *error = nullptr);

// Ends a QSaveFile write: flushes and checks it, syncs it to the disk and only then renames it over the
// old file. QSaveFile::commit() alone can report success after its buffered final write failed (a full
// disk), and the empty or cut file then replaces the good one. On any failure the temporary file is
// dropped, the old file stays as it was, the result is false and error gets the reason.
bool CommitSaveFile(QSaveFile &file, QString *error = nullptr);
// Points a save file at path. Qt spells every file name in UTF-8, so a name that holds bytes of another code page (see
// KeptBytes.h) is written under a stand-in name beside it, one per name, which CommitSaveFile renames to the name's own
// bytes once complete.
void AimSaveFile(QSaveFile &file, const QString &path);
// Removes the regular file at path, named by its bytes, when this user may write it (MayWriteFile); true when it was
// removed.
bool RemoveWritableFile(const QString &path);
// Replaces the file at path with bytes, all or nothing (see CommitSaveFile); only where MayWriteFile.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The bytes by which the file system knows a path: its UTF-8, but for the bytes of another code page that a path read
// from the settings holds (see KeptBytes.h), which are those bytes again.
QByteArray PathBytes(const QString &path);
// Creates every missing level of path by its bytes (QDir::mkpath would spell such bytes as U+FFFD and make another
// folder beside the one named); true when path is a folder at the end.
bool MakeFolderPath(const QString &path);

// Whether path is a folder (or a link to one), named by its bytes.
bool IsFolder(const QString &path);

// Why folder may not be kept as a folder of the program's files: empty when it may. Only an absolute folder may: a
// relative one would be read against wherever the program happened to be started.
QString StoredFolderFault(const QString &folder);

// Makes folders the user named for the program's files, all of them or none: each is made level by level by its bytes
// where missing, and must end as a folder this program may write into, whose files can be named in full. When one
// cannot be, the levels made for all of them are removed again (deepest first, only while still empty).
class FolderMaking {
public:
    FolderMaking() = default;
    FolderMaking(const FolderMaking &) = delete;
    FolderMaking &operator=(const FolderMaking &) = delete;

    // path absolute and normalised (no "." or ".." level). False, with the path and the cause in error, and nothing
    // left made by this object, when it cannot be made or used.
    bool Make(const QString &path, QString *error = nullptr);
    // Removes what Make made so far.
    void Undo();

private:
    std::vector<QByteArray> m_made;
};
// A path by which Qt's file functions reach what path names. They spell every path in UTF-8, so a path that holds bytes
// of another code page is given as a link in linkFolder (a folder of this user alone) to the last of its levels that
// holds such bytes, followed by the rest of the path; any other path, or every path while there is no linkFolder or
// the link cannot be made, as it is.
QString ReachablePath(const QString &path, const QString &linkFolder);
// The other way: a path, or a text that names paths, as the user knows them, every link that ReachablePath made in
// linkFolder named as the path it leads to (bytes of another code page as KeptBytes holds them). A link is named
// only for Qt's file functions: it goes with the temporary folder, so whatever the user reads (messages, dialogs,
// logs, files) names the user's own folder.
QString UserPath(const QString &text, const QString &linkFolder);

// A folder as it was found, taken without following a link: a folder or link put in its place later has
// another identity, while a folder keeps its own when it is moved.
struct FolderIdentity {
    quint64 Device = 0;
    quint64 Inode = 0;
    bool isValid() const { return Inode != 0; }
    bool operator==(const FolderIdentity &) const = default;
};
// The identity of the folder at path; invalid when there is none (a link to one is none).
FolderIdentity IdentifyFolder(const QString &path);

// The file-system helper object shared by the program's parts.
class FileSystem {
public:
    bool FileExists(const QString &path) const;
    bool FolderExists(const QString &path) const;
    qint64 FileSize(const QString &path) const; // -1 when missing
    // Creation (birth) time where the file system records it, else the modification time;
    // invalid when the file is missing.
    QDateTime DateCreated(const QString &path) const;
    bool DeleteFile(const QString &path) const;
    bool CreateFolder(const QString &path) const; // one level; false when it exists or fails
    // Removes the folder with all its content, never following a link at any level: a link in it is removed,
    // not what it leads to, and a link at path itself is no folder (false, nothing removed). With only valid,
    // nothing is removed unless the folder at path is that one.
    bool DeleteFolder(const QString &path, const FolderIdentity &only = {}) const;
};
