#include "setup/SetupPopupList.h"

#include <QApplication>
#include <QKeyEvent>

SetupPopupList::SetupPopupList(QWidget *parent) : QListWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QListWidget { background: #F0F0F0; }"));
    hide();
}

void SetupPopupList::SetRows(const QStringList &rows, int selected) {
    if (isVisible())
        Close();
    clear();
    addItems(rows);
    setCurrentRow(selected >= 0 && selected < count() ? selected : -1);
    if (selected < 0)
        clearSelection();
}

void SetupPopupList::Open(QWidget *owner, const QRect &place) {
    follow(false);
    m_owner = owner;
    setGeometry(place);
    if (currentItem())
        scrollToItem(currentItem());
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    follow(true);
}

void SetupPopupList::Close() {
    if (!isVisible())
        return;
    follow(false);
    hide();
    if (Closed)
        Closed();
}

void SetupPopupList::apply() {
    const int row = currentItem() && currentItem()->isSelected() ? currentRow() : -1;
    // Without a chosen row there is nothing to apply, and the list stays.
    if (row < 0)
        return;
    follow(false);
    hide();
    if (Applied)
        Applied(row);
    if (Closed)
        Closed();
}

void SetupPopupList::keyPressEvent(QKeyEvent *e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        apply();
        return;
    case Qt::Key_Escape:
        Close();
        return;
    default:
        QListWidget::keyPressEvent(e);
    }
}

void SetupPopupList::mousePressEvent(QMouseEvent *) {
    apply();
}

void SetupPopupList::mouseMoveEvent(QMouseEvent *e) {
    // Below the last row the selection stays.
    if (QListWidgetItem *item = itemAt(e->position().toPoint()))
        setCurrentItem(item);
}

void SetupPopupList::focusOutEvent(QFocusEvent *e) {
    QListWidget::focusOutEvent(e);
    // The focus going to the list's own control keeps it open: the click that follows closes it.
    QWidget *now = QApplication::focusWidget();
    if (m_owner && now == m_owner)
        return;
    Close();
}

QRect SetupPopupList::ownerPlace() const {
    return m_owner ? QRect(m_owner->mapTo(m_owner->window(), QPoint(0, 0)), m_owner->size()) : QRect();
}

void SetupPopupList::follow(bool on) {
    for (const QPointer<QWidget> &w : std::as_const(m_followed))
        if (w)
            w->removeEventFilter(this);
    m_followed.clear();
    if (!on || !m_owner)
        return;
    m_ownerPlace = ownerPlace();
    for (QWidget *w = m_owner; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        m_followed.append(w);
    }
}

bool SetupPopupList::eventFilter(QObject *watched, QEvent *event) {
    // The list's own scroll bars report here too.
    const auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !m_followed.contains(w))
        return QListWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // The window moving takes the list along; resized, it changes the room below the cell.
        if (w->isWindow() ? event->type() == QEvent::Resize : ownerPlace() != m_ownerPlace)
            Close();
        break;
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        Close();
        break;
    default:
        break;
    }
    return QListWidget::eventFilter(watched, event);
}
