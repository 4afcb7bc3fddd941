#pragma once

#include <QFile>
#include <QString>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Another process holding a lease on a file, as a file server sharing it does: an open that conflicts with the
// lease (a write under a read lease, any open under a write lease) waits until the holder lets the file go, which
// it does as soon as it is told of that open (or after 20 s).
class FileLease {
public:
    // type: F_RDLCK or F_WRLCK.
    FileLease(const QString &path, int type) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        m_child = ::fork();
        if (m_child == 0) {
            sigset_t told;
            sigemptyset(&told);
            sigaddset(&told, SIGIO);
            sigprocmask(SIG_BLOCK, &told, nullptr); // taken by sigtimedwait below
            const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            const char held = fd >= 0 && ::fcntl(fd, F_SETLEASE, type) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            if (held != 'y')
                ::_exit(2);
            const timespec wait{20, 0};
            const int signal = sigtimedwait(&told, nullptr, &wait);
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::_exit(signal == SIGIO ? 0 : 1);
        }
        ::close(ready[1]);
        char held = 'n';
        if (m_child > 0 && ::read(ready[0], &held, 1) == 1)
            m_held = held == 'y';
        ::close(ready[0]);
    }
    ~FileLease() { broken(); }
    FileLease(const FileLease &) = delete;
    FileLease &operator=(const FileLease &) = delete;

    // False where no lease can be taken here.
    bool held() const { return m_held; }
    // Waits for the holder's end: true when it was told of an open that conflicted with its lease.
    bool broken() {
        if (m_child > 0) {
            int status = 0;
            while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
            }
            m_broken = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            m_child = -1;
        }
        return m_broken;
    }

private:
    pid_t m_child = -1;
    bool m_held = false;
    bool m_broken = false;
};
