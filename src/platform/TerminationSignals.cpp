/*
 * Turns termination signals into callbacks made from the event loop. The signal handler writes one
 * byte to a socket pair, a notifier watches the other end, and readSignals passes each byte on to
 * the callback. A handler receives no object, so the descriptor and the saved actions are shared
 * by the whole file, and a set writeFd marks them as taken.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The index pairs each signal with its saved action in previous.
constexpr std::array<int, 3> Handled{SIGTERM, SIGHUP, SIGINT};

// The signal handler can reach nothing but this descriptor.
volatile sig_atomic_t writeFd = -1;
struct sigaction previous[3];

void onSignal(int signal) {
    const int saved = errno;
    // The numbers are 1, 2 and 15 on Linux, so one byte holds each whole.
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (writeFd >= 0 && ::write(writeFd, &byte, 1) < 0) {
        // A full pipe already holds a wake-up; nothing else can be done here.
    }
    // The interrupted code may be about to read errno.
    errno = saved;
}

sigset_t handledSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : Handled)
        sigaddset(&set, signal);
    return set;
}

} // namespace

void TerminationSignals::Hold() {
    const sigset_t set = handledSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    if (writeFd >= 0)
        return; // the first instance keeps them
    const sigset_t set = handledSet();
    sigset_t before;
    // What came while they were held reaches the handler once it is there; without one, the default action.
    const auto release = [&] {
        if (::pthread_sigmask(SIG_UNBLOCK, &set, &before) == 0)
            m_wereHeld = sigismember(&before, SIGTERM) == 1;
    };
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
        release();
        return;
    }
    // Non-blocking at both ends: the handler must not wait on a full buffer, and the loop in
    // readSignals ends when nothing is left.
    for (int fd : m_fds)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    // Set before release, since a waiting signal is delivered at the unblocking and needs the
    // descriptor.
    writeFd = m_fds[1];
    struct sigaction action {};
    action.sa_handler = ::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    // The call stands before m_installed so that one failure does not skip the remaining signals.
    for (size_t i = 0; i < Handled.size(); ++i)
        m_installed = ::sigaction(Handled[i], &action, &previous[i]) == 0 && m_installed;
    release();
}

TerminationSignals::~TerminationSignals() {
    if (m_wereHeld)
        Hold();
    // Without a pair of its own the instance changed no handlers, so it restores none.
    if (m_fds[1] < 0)
        return;
    for (size_t i = 0; i < Handled.size(); ++i)
        ::sigaction(Handled[i], &previous[i], nullptr);
    writeFd = -1;
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void TerminationSignals::readSignals() {
    unsigned char buffer[16];
    for (;;) {
        const ssize_t n = ::read(m_fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (m_onSignal)
                m_onSignal(int(buffer[i]));
    }
}
