#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

// Reports when a pop-up's control moves in its window or is hidden, or the window is resized or minimised:
// the bars, the tab strip and the window take no focus, so the pop-up's focus rule alone leaves it open
// over what the control no longer shows. Moving the whole window takes the pop-up along.
class PlaceWatch : public QObject {
public:
    explicit PlaceWatch(std::function<void()> lost, QObject *parent = nullptr);
    // Watches the control and every widget it lies in, up to the window; nullptr stops.
    void Watch(QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect place() const; // the control's, in its window
    std::function<void()> m_lost;
    QPointer<QWidget> m_control;
    QList<QPointer<QWidget>> m_followed;
    QRect m_place; // at the start of the watch
};
