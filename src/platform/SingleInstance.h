#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Detects a running instance of the program through a lock file in the user's runtime folder.
// The lock is held for the lifetime of this object; a lock left by a crashed run is taken over.
class SingleInstance {
public:
    // lockPath empty: "fieldbench.lock" in $XDG_RUNTIME_DIR; without one "fieldbench-<user id>.lock" in
    // Folders::SystemTempFolder(), so that users sharing that folder do not block each other.
    explicit SingleInstance(QString lockPath = QString());

    static QString defaultLockPath();
    QString lockPath() const { return m_path; }

    // True when this process now holds the lock (also when it held it already).
    bool tryAcquire();
    bool isHeld() const { return m_held; }
    // After a refusal: true when a live instance of this program run by this user holds the lock;
    // otherwise the lock file cannot be used, for the reason given.
    bool heldByRunningInstance() const { return m_running; }
    QString failureReason() const { return m_reason; }

private:
    void explainRefusal();

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
    bool m_running = false;
    QString m_reason;
};
