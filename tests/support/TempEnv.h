#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <map>

// A temporary home for one test: XDG folders and LOGFILES point inside it; restored afterwards, and the home removed
// with whatever names it holds.
class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    QString path() const { return m_dir.path(); }
    void set(const char *name, const QByteArray &value);
    void unset(const char *name);

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::pair<bool, QByteArray>> m_saved;
};
