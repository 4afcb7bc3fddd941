#pragma once

#include "platform/PlaceWatch.h"

#include <QListWidget>
#include <QWidget>
#include <functional>

// A caption in its own colour with a drop-down button, whose list lies elsewhere: the trace pickers of
// the history graph and the selectors of the spectrum displays.
class SourcePicker : public QWidget {
    Q_OBJECT
public:
    explicit SourcePicker(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &text);
    qint32 ForeColor() const { return m_fore; } // &H00BBGGRR
    void SetForeColor(qint32 colour);
    qint16 Value = 0;
    bool IsOpen() const { return m_open; }
    void SetOpen(bool open);
    bool HasFocus() const { return hasFocus(); }
    // Where the caption is written, left of the button, and in which font.
    QRect CaptionRect() const;
    QFont CaptionFont() const;

    // The button clicked while closed, or while open; the picker lost the focus.
    std::function<void()> OpenListView;
    std::function<void()> CloseListView;
    std::function<void()> LostFocus;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void changeEvent(QEvent *) override;

private:
    QString m_caption;
    qint32 m_fore = 0x00FF00;
    bool m_open = false;
};

// The drop-down list of pickers: the item under the pointer becomes current; Enter or a press applies,
// Esc closes; losing the focus reports it. Open, it closes too when its picker moves or is hidden, or the
// window is resized or minimised: the window takes no focus, and it would stay cut off over a lower panel.
class PickerList : public QListWidget {
    Q_OBJECT
public:
    explicit PickerList(QWidget *parent = nullptr);

    std::function<void()> Apply;
    std::function<void()> Close;
    std::function<void()> LostFocus;

    // Follows the picker that opened the shown list, until the list is hidden.
    void FollowPicker(QWidget *picker);
    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void focusOutEvent(QFocusEvent *) override;

private:
    PlaceWatch m_watch;
};

QColor PickerColor(qint32 colour);
