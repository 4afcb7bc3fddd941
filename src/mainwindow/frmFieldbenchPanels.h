#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

// A tool button drawn from a picture: Tag is "1" while the mouse button is held on it.
class PictureButton : public QWidget {
    Q_OBJECT
public:
    PictureButton(const QString &name, const QString &toolTip, QWidget *parent);

    void SetPicture(const QString &key, const QPixmap &picture);
    QString PictureKey() const { return m_key; }
    QString Tag;
    // Runs on press (true) and release (false).
    std::function<void(bool down)> OnPress;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QString m_key;
    QPixmap m_picture;
};
