#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

// The window's taskbar button progress: value of maximum in a state (0 none, 1 busy, 2 normal, 4 error),
// told to the desktop through the launcher-entry signal on the session bus; nothing without a bus.
class TaskbarProgress {
public:
    // The properties a call announces: "progress" (0 to 1), "progress-visible" and "urgent".
    static QVariantMap Properties(int value, int maximum, int state);

    void SetShellgauge(int value, int maximum, int state);

    // Replaces the bus, for tests: receives the properties of each call.
    std::function<void(const QVariantMap &)> Send;

    int LastState() const { return m_lastState; }

private:
    void sendToBus(const QVariantMap &properties);
    int m_lastState = 0;
};
