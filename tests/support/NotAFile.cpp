#include "support/NotAFile.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool makeFifo(const QString &path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool makeSocket(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        ::close(fd); // the socket file stays, with no one behind it
    return bound;
}

bool makeFolder(const QString &path) {
    return QDir().mkdir(path);
}

// A null device of the test's own where the right to make one is there. Otherwise a link to /dev/null,
// but never for root: a writer that renames over a link's target would replace the system's /dev/null.
bool makeDevice(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        return true;
    return ::geteuid() != 0 && ::symlink("/dev/null", name.constData()) == 0;
}

} // namespace

const std::vector<NotAFileKind> &NotAFileKinds() {
    static const std::vector<NotAFileKind> kinds = {
        {"pipe", makeFifo},
        {"folder", makeFolder},
        {"socket", makeSocket},
        {"device", makeDevice},
        {"link to a pipe",
         [](const QString &path) {
             const QString pipe = path + QStringLiteral(".pipe");
             return makeFifo(pipe) && QFile::link(pipe, path);
         }},
    };
    return kinds;
}

const std::vector<NotAFileKind> &PipeOrFolder() {
    static const std::vector<NotAFileKind> kinds = {{"a pipe", makeFifo}, {"a folder", makeFolder}};
    return kinds;
}

QString NotAFileIdentity(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("type %1 inode %2").arg(st.st_mode & S_IFMT).arg(st.st_ino);
}

NoBlockGuard::NoBlockGuard(QString path) : m_path(std::move(path)) {
    std::signal(SIGPIPE, SIG_IGN); // a writer released into a pipe that is closed again gets EPIPE
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_done.wait_for(lock, std::chrono::seconds(5), [this] { return m_finished; }))
            return;
        m_fired = true;
        const QByteArray name = QFile::encodeName(m_path);
        while (!m_done.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_finished; })) {
            // Both ends at once; closed again, so that a reader sees the end of the file.
            const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (fd >= 0)
                ::close(fd);
        }
    });
}

NoBlockGuard::~NoBlockGuard() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
    if (m_fired)
        ADD_FAILURE() << "blocked for more than 5 s on " << m_path.toStdString();
}
