/*
 * Removes and lists folder trees through the C library's calls, so names pass as raw bytes and
 * need not be valid UTF-8. TempDir turns off Qt's own removal and hands its folder to
 * RemoveTreeByBytes at its end. TreeEntries and EscapedName let a caller report what a folder
 * still holds.
 */
#include "support/TempFolder.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

namespace {

int removeEntry(const char *path, const struct stat *, int, FTW *) {
    ::remove(path); // what cannot go stays, and the caller sees it
    // Zero lets nftw go on; another value would end the walk at the first entry.
    return 0;
}

void collect(const QByteArray &folder, const QByteArray &prefix, QByteArrayList &out) {
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        out << prefix + name;
        struct stat st {};
        // lstat looks at the link itself, so a link to a folder is listed but not entered, and a
        // link back up cannot make the descent endless.
        if (::lstat((folder + '/' + name).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            collect(folder + '/' + name, prefix + name + '/', out);
    }
    ::closedir(d);
}

} // namespace

bool RemoveTreeByBytes(const QByteArray &path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    // Depth first, without following links: a link is removed, never what it leads to.
    ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    // A lookup that fails for another reason, such as a denied folder, does not count as removed.
    return ::lstat(path.constData(), &st) != 0 && errno == ENOENT;
}

QByteArrayList TreeEntries(const QByteArray &folder) {
    QByteArrayList out;
    collect(folder, QByteArray(), out);
    std::sort(out.begin(), out.end());
    return out;
}

QByteArray EscapedName(const QByteArray &name) {
    QByteArray out;
    for (const char c : name) {
        // Where char is signed, the byte 0xe4 would be negative and print with more than two
        // digits; so it gives \xe4.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && u != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

TempDir::TempDir() {
    m_dir.setAutoRemove(false);
}

TempDir::~TempDir() {
    if (m_dir.isValid())
        RemoveTreeByBytes(QFile::encodeName(m_dir.path()));
}
