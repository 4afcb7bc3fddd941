#include "mainwindow/frmFieldbenchPanels.h"

#include "mainwindow/frmFieldbenchSettings.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

PictureButton::PictureButton(const QString &name, const QString &toolTip, QWidget *parent) : QWidget(parent) {
    setObjectName(name);
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
}

void PictureButton::SetPicture(const QString &key, const QPixmap &picture) {
    m_key = key;
    m_picture = picture;
    update();
}

void PictureButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!m_picture.isNull())
        p.drawPixmap(rect(), m_picture);
}

void PictureButton::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && isEnabled() && OnPress)
        OnPress(true);
}

void PictureButton::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton && isEnabled() && OnPress)
        OnPress(false);
}
