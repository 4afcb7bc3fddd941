/*
 * Implements a drop-down split into two widgets: one paints a caption with an arrow button, the
 * other is the list. Neither shows or hides the other; they report clicks, keys and lost focus
 * through callbacks, and a callback that is not set is skipped. SetOpen changes just the picker's
 * arrow and which callback the next click runs.
 */
#include "displays/SourcePicker.h"

#include "platform/TextFit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

// The low byte is red, so 0x00FF0000 gives pure blue.
QColor PickerColor(qint32 c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

SourcePicker::SourcePicker(QWidget *parent) : QWidget(parent), m_caption(QStringLiteral("no Display")) {
    setFocusPolicy(Qt::ClickFocus);
}

void SourcePicker::SetCaption(const QString &text) {
    if (m_caption == text)
        return;
    m_caption = text;
    update();
}

void SourcePicker::SetForeColor(qint32 colour) {
    m_fore = colour;
    update();
}

void SourcePicker::SetOpen(bool open) {
    m_open = open;
    update();
}

QRect SourcePicker::CaptionRect() const {
    // At 100 by 20 pixels the button takes 16, which leaves a caption 100 - 4 - 18 = 78 wide.
    return rect().adjusted(4, 0, -std::min(height(), 16) - 2, 0);
}

// The picker keeps its width: a caption wider than its room is written smaller.
QFont SourcePicker::CaptionFont() const {
    return FontToFit(font(), m_caption, CaptionRect().width());
}

void SourcePicker::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, QColor(0x20, 0x20, 0x20));
    const int b = std::min(r.height(), 16);
    const QRect button(r.right() - b + 1, r.top(), b, r.height());
    p.setPen(isEnabled() ? PickerColor(m_fore) : QColor(0x80, 0x80, 0x80));
    p.setFont(CaptionFont());
    p.drawText(CaptionRect(), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
    p.fillRect(button, QColor(0x40, 0x40, 0x40));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(0xE0, 0xE0, 0xE0) : QColor(0x80, 0x80, 0x80));
    const QPointF c = QRectF(button).center();
    const double s = b / 4.0;
    if (m_open)
        p.drawPolygon(QPolygonF({{c.x() - s, c.y() + s / 2}, {c.x() + s, c.y() + s / 2}, {c.x(), c.y() - s / 2}}));
    else
        p.drawPolygon(QPolygonF({{c.x() - s, c.y() - s / 2}, {c.x() + s, c.y() - s / 2}, {c.x(), c.y() + s / 2}}));
}

void SourcePicker::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton || !isEnabled())
        return;
    // Taking the focus can run another widget's LostFocus callback at once; m_open is read after
    // it, so a SetOpen made there decides the branch.
    setFocus(Qt::MouseFocusReason);
    if (m_open) {
        if (CloseListView)
            CloseListView();
    } else if (OpenListView) {
        OpenListView();
    }
}

void SourcePicker::focusOutEvent(QFocusEvent *e) {
    QWidget::focusOutEvent(e);
    if (LostFocus)
        LostFocus();
}

void SourcePicker::changeEvent(QEvent *e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        update();
}

PickerList::PickerList(QWidget *parent)
    : QListWidget(parent), m_watch([this] {
          if (!isHidden() && Close)
              Close();
      }) {
    // Without tracking, move events come just while a button is held, and the item under the
    // pointer would not become current.
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QListWidget { background: #404040; color: #E0E0E0; }"));
    hide();
}

void PickerList::FollowPicker(QWidget *picker) {
    // The list has to be shown first: for a hidden list the watch is cleared instead.
    m_watch.Watch(isHidden() ? nullptr : picker);
}

void PickerList::setVisible(bool visible) {
    // hide() arrives here too, so the watch ends before the list disappears.
    if (!visible)
        m_watch.Watch(nullptr);
    QListWidget::setVisible(visible);
}

void PickerList::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (Apply)
            Apply();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        if (Close)
            Close();
        return;
    }
    QListWidget::keyPressEvent(e);
}

// The button pressed does not matter, and a press beside the items applies the current one. The
// item is made current first, since Apply gets no argument.
void PickerList::mousePressEvent(QMouseEvent *e) {
    if (QListWidgetItem *item = itemAt(e->position().toPoint()))
        setCurrentItem(item);
    if (Apply)
        Apply();
}

void PickerList::mouseMoveEvent(QMouseEvent *e) {
    if (QListWidgetItem *item = itemAt(e->position().toPoint()))
        setCurrentItem(item);
}

void PickerList::focusOutEvent(QFocusEvent *e) {
    QListWidget::focusOutEvent(e);
    if (LostFocus)
        LostFocus();
}
