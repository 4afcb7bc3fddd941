/*
 * Follows a control through an event filter on it and each parent up to its window, and calls
 * m_lost when its place in that window differs from the one Watch noted.
 */
#include "platform/PlaceWatch.h"

#include <QEvent>

PlaceWatch::PlaceWatch(std::function<void()> lost, QObject *parent) : QObject(parent), m_lost(std::move(lost)) {}

QRect PlaceWatch::place() const {
    return m_control ? QRect(m_control->mapTo(m_control->window(), QPoint(0, 0)), m_control->size()) : QRect();
}

void PlaceWatch::Watch(QWidget *control) {
    for (const QPointer<QWidget> &w : std::as_const(m_followed))
        if (w)
            w->removeEventFilter(this);
    m_followed.clear();
    m_control = control;
    if (!control)
        return;
    m_place = place();
    // A parent that moves shifts the control without a Move event of the control's own, so each
    // parent is filtered as well.
    for (QWidget *w = control; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        m_followed.append(w);
    }
}

bool PlaceWatch::eventFilter(QObject *watched, QEvent *event) {
    const auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !m_followed.contains(w))
        return false;
    bool lost = false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // The window moving takes the pop-up along; resized, it changes the room below the control.
        lost = w->isWindow() ? event->type() == QEvent::Resize : place() != m_place;
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        lost = true;
        break;
    default:
        break;
    }
    if (lost && m_lost)
        m_lost();
    // Every event goes on to its widget; the watch only observes.
    return false;
}
