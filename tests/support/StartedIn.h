#pragma once

#include <QDir>
#include <QString>
#include <gtest/gtest.h>

// The program as if started from folder: the working directory is folder while it lives and what it was before
// afterwards, so that what a test does there cannot reach the next test.
class StartedIn {
public:
    explicit StartedIn(const QString &folder) : m_before(QDir::currentPath()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(QDir::setCurrent(folder)) << folder.toStdString();
    }
    ~StartedIn() { EXPECT_TRUE(QDir::setCurrent(m_before)) << m_before.toStdString(); }
    StartedIn(const StartedIn &) = delete;
    StartedIn &operator=(const StartedIn &) = delete;

private:
    QString m_before;
};
