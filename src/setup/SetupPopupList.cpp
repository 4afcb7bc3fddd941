/*
 * Runs a pop-up list from filling to closing. SetRows fills it, Open places it and starts the
 * watch on its control, and it ends through apply or Close. Both stop the watch and hide the list
 * before any callback runs; apply calls Applied first, then Closed.
 */
#include "setup/SetupPopupList.h"

#include <QApplication>
#include <QKeyEvent>

SetupPopupList::SetupPopupList(QWidget *parent) : QListWidget(parent), m_watch([this] { Close(); }) {
    // Without tracking, move events come only with a button held, and the selection would not
    // follow the pointer.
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
    m_watch.Watch(nullptr);
    m_owner = owner;
    setGeometry(place);
    if (currentItem())
        scrollToItem(currentItem());
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    m_watch.Watch(m_owner);
}

void SetupPopupList::Close() {
    // A Close that arrives when the list is already hidden does nothing, so Closed is not called
    // again.
    if (!isVisible())
        return;
    m_watch.Watch(nullptr);
    hide();
    if (Closed)
        Closed();
}

void SetupPopupList::apply() {
    const int row = currentItem() && currentItem()->isSelected() ? currentRow() : -1;
    // Without a chosen row there is nothing to apply, and the list stays.
    if (row < 0)
        return;
    m_watch.Watch(nullptr);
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

// Applies the selected row, not the one under the pointer: a press below the last row takes the
// row last selected.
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
    // m_owner turns null when the control is destroyed; the list then closes.
    if (m_owner && now == m_owner)
        return;
    Close();
}
