#pragma once

#include "platform/PlaceWatch.h"

#include <QListWidget>
#include <QPointer>
#include <functional>

// The pop-up list of a setup cell, a trace picker or a spectrum selector: placed under its control and
// given the focus; the row under the pointer is selected, Enter or a mouse press applies it, Esc, a second
// click on the control or the focus going anywhere but the control closes it without applying. It closes
// without applying too when its control moves or is hidden, or the window is resized or minimised: the bars,
// the tab strip and the window take no focus, and a row chosen then would apply to a cell out of sight.
class SetupPopupList : public QListWidget {
    Q_OBJECT
public:
    explicit SetupPopupList(QWidget *parent = nullptr);

    // Takes the rows, closing the list first when it is open; selected -1 selects none.
    void SetRows(const QStringList &rows, int selected);
    // Shows the list at the place (parent coordinates) for the control, its selected row in view.
    void Open(QWidget *owner, const QRect &place);
    // Hides the list without applying.
    void Close();
    QWidget *Owner() const { return m_owner; }

    // The row chosen (Enter or a press); the list is closed afterwards.
    std::function<void(int row)> Applied;
    // Every closing, applied or not.
    std::function<void()> Closed;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    void apply();
    QPointer<QWidget> m_owner;
    PlaceWatch m_watch;
};
