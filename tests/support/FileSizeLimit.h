#pragma once

#include <QProcess>
#include <csignal>
#include <sys/resource.h>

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
