#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Things that can stand at a path where the program expects a file of the user's, each made at the path
// given: a pipe, a folder, a socket, a device and a link to a pipe. make() is false when the kind cannot be
// made here (a device without the right to make one).
struct NotAFileKind {
    const char *name;
    std::function<bool(const QString &path)> make;
};
const std::vector<NotAFileKind> &NotAFileKinds();

// A pipe and a folder, each named as the programs' messages name what stands at a path: "a pipe", "a folder".
const std::vector<NotAFileKind> &PipeOrFolder();

// The file type and identity at path, links not followed, to see that nothing replaced what was there.
QString NotAFileIdentity(const QString &path);

// A watchdog for one step that must not block: when the step lasts longer than 5 s, the test fails and a
// pipe at path is opened from the other end, again and again, so that a blocked open returns and the test
// can go on to report the rest.
class NoBlockGuard {
public:
    explicit NoBlockGuard(QString path);
    ~NoBlockGuard();
    NoBlockGuard(const NoBlockGuard &) = delete;
    NoBlockGuard &operator=(const NoBlockGuard &) = delete;

private:
    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};
