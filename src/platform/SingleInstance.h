#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Detects a running instance of the program through a lock file in the runtime folder.
// The lock is held for the lifetime of this object; a lock left by a crashed run is taken over.
class SingleInstance {
public:
    // lockPath empty: "fieldbench.lock" in $XDG_RUNTIME_DIR (the temp folder when unset).
    explicit SingleInstance(QString lockPath = QString());

    static QString defaultLockPath();
    QString lockPath() const { return m_path; }

    // True when this process now holds the lock (also when it held it already).
    bool tryAcquire();
    bool isHeld() const { return m_held; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};
