#include "platform/SingleInstance.h"

#include "platform/Folders.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <sys/stat.h>
#include <unistd.h>

SingleInstance::SingleInstance(QString lockPath) : m_path(lockPath.isEmpty() ? defaultLockPath() : lockPath) {}

QString SingleInstance::defaultLockPath() {
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder + QStringLiteral("/fieldbench.lock");
    // The temporary folder as the rest of the program knows it: a TMPDIR that names no folder means /tmp, not "/".
    return Folders::SystemTempFolder() + QStringLiteral("/fieldbench-%1.lock").arg(uint(getuid()));
}

namespace {

// What stands at the lock's path when it is neither a file nor a folder; "" otherwise.
QString noFileThere(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return QString();
    return S_ISFIFO(st.st_mode)   ? QStringLiteral("it is a pipe")
           : S_ISSOCK(st.st_mode) ? QStringLiteral("it is a socket")
                                  : QStringLiteral("it is a device");
}

} // namespace

bool SingleInstance::tryAcquire() {
    if (m_held)
        return true;
    m_running = false;
    // The lock's check of a lock file that is there reads it: a pipe would hold the start in that read for ever.
    m_reason = noFileThere(m_path);
    if (!m_reason.isEmpty())
        return false;
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a dead owner makes a lock stale; a long-running instance keeps its lock however old it is.
    m_lock->setStaleLockTime(0);
    m_held = m_lock->tryLock(0);
    if (!m_held)
        explainRefusal();
    return m_held;
}

void SingleInstance::explainRefusal() {
    const QFileInfo file(m_path);
    if (m_lock->error() == QLockFile::PermissionError) {
        m_reason = QStringLiteral("no permission to create it");
        return;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        m_reason = QStringLiteral("it cannot be created");
        return;
    }
    if (file.isDir()) {
        m_reason = QStringLiteral("it is a folder");
        return;
    }
    if (file.exists() && file.ownerId() != uint(getuid())) {
        m_reason = QStringLiteral("it belongs to another user (user id %1)").arg(file.ownerId());
        return;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (!m_lock->getLockInfo(&pid, &host, &application)) {
        m_reason = QStringLiteral("it cannot be read");
        return;
    }
    // Only a live process of this user, on this machine and of this program, is a running instance. The lock
    // names the program by its executable's file name, not by the application name the program sets.
    const QFileInfo process(QStringLiteral("/proc/%1").arg(pid));
    if (host == QSysInfo::machineHostName() && process.exists() && process.ownerId() == uint(getuid()) &&
        application == QFileInfo(QCoreApplication::applicationFilePath()).fileName()) {
        m_running = true;
        return;
    }
    m_reason = QStringLiteral("it is held by process %1 (%2) on %3").arg(pid).arg(application, host);
}
