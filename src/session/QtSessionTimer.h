#pragma once

#include "session/SessionPorts.h"

#include <QTimer>
#include <functional>

// A session timer on a real QTimer: each timeout calls the tick function.
class QtSessionTimer : public SessionTimer {
public:
    explicit QtSessionTimer(std::function<void()> tick);

    void SetInterval(int ms) override;
    void SetEnabled(bool on) override;

private:
    QTimer m_timer;
};
