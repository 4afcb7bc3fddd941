#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QTemporaryDir>

// Qt spells every file name in UTF-8: its listing shows a name of another code page as U+FFFD, so its removal
// (QTemporaryDir, QDir::removeRecursively) leaves such a name, and the folders above it, behind. These go by the
// names' bytes.

// Removes path and everything below it, links as links; true when nothing of it is left.
bool RemoveTreeByBytes(const QByteArray &path);
// The names below folder, by their bytes, relative to it ("a", "a/b"), in order.
QByteArrayList TreeEntries(const QByteArray &folder);
// A name's bytes readable in a message: bytes that are no printable ASCII as \xNN.
QByteArray EscapedName(const QByteArray &name);

// A temporary folder of one test, removed with whatever names it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
