/*
 * Runs the session tick from a QTimer, kept in step with the base class's settings.
 */
#include "session/QtSessionTimer.h"

QtSessionTimer::QtSessionTimer(std::function<void()> tick) {
    m_timer.setInterval(m_interval);
    QObject::connect(&m_timer, &QTimer::timeout, [tick = std::move(tick)] { tick(); });
}

void QtSessionTimer::SetInterval(int ms) {
    SessionTimer::SetInterval(ms);
    m_timer.setInterval(ms);
}

void QtSessionTimer::SetEnabled(bool on) {
    SessionTimer::SetEnabled(on);
    // Starting an active QTimer would restart its countdown.
    if (on && !m_timer.isActive())
        m_timer.start();
    else if (!on)
        m_timer.stop();
}
