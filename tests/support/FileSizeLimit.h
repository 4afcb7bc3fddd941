#pragma once

#include <QFile>
#include <QProcess>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Writes past `bytes` fail with EFBIG (SIGXFSZ ignored) while it lives, as on a full disk; the old limit and
// signal handler come back at its end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Starts the process as under "ulimit -f": a write past `bytes` sends it SIGXFSZ. The child starts with the
// signal's default action whatever the test process does with it, as a shell would start it.
inline void LimitFileSizeOfChild(QProcess &process, long long bytes) {
    process.setChildProcessModifier([bytes] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &small);
    });
}

// Runs work in a forked child once prepare has set the child up (false: the child ends with 125). Returns work's
// result, the child's exit code; -1 when the child did not end by itself. The child ends with _exit, so nothing of
// the test's own state is torn down in it.
inline int RunInChild(const std::function<bool()> &prepare, const std::function<int()> &work) {
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (!prepare())
            _exit(125);
        _exit(work());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs work in a forked child whose writes past `bytes` fail with EFBIG (SIGXFSZ ignored, as the programs do):
// a full disk for this process alone.
inline int RunWithFileSizeLimit(long long bytes, const std::function<int()> &work) {
    return RunInChild(
        [bytes] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = rlim_t(bytes);
            return setrlimit(RLIMIT_FSIZE, &small) == 0;
        },
        work);
}

// Lengthens the file at path with a line of filler to exactly `size` bytes, a few bytes below a file size
// limit, so that the next record can only be written in part.
inline bool PadFileTo(const QString &path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.size() + 2 > size)
        return false;
    const qint64 fill = size - f.size() - 2;
    return f.write(QByteArray(fill, 'x') + "\r\n") == fill + 2;
}
