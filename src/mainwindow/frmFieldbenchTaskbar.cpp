/*
 * Turns a progress value and state into launcher properties and passes them to Send if that is
 * set, otherwise to the session bus.
 */
#include "mainwindow/frmFieldbenchTaskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>

QVariantMap TaskbarProgress::Properties(int value, int maximum, int state) {
    QVariantMap p;
    // Any state other than 1, 2 and 4 hides the bar.
    const bool shown = state == 1 || state == 2 || state == 4;
    // A maximum of 0 or less gives 0 instead of a division by zero. 30 of 120 gives 0.25; 150 of
    // 120 gives 1.25, which is cut to 1 below.
    double fraction = maximum > 0 ? double(value) / maximum : 0.0;
    if (state == 1)
        fraction = 1.0; // busy has no value: a full bar
    p.insert(QStringLiteral("progress"), qBound(0.0, fraction, 1.0));
    p.insert(QStringLiteral("progress-visible"), shown);
    p.insert(QStringLiteral("urgent"), state == 4);
    return p;
}

void TaskbarProgress::SetShellgauge(int value, int maximum, int state) {
    m_lastState = state;
    const QVariantMap properties = Properties(value, maximum, state);
    if (Send)
        Send(properties);
    else
        sendToBus(properties);
}

void TaskbarProgress::sendToBus(const QVariantMap &properties) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus the update is dropped, though LastState still reports it.
    if (!bus.isConnected())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/ormel/fieldbench"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << QStringLiteral("application://fieldbench.desktop") << properties;
    bus.send(signal);
}
