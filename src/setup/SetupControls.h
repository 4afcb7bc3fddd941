#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

// The small controls of the setup table, the setup name box and the display selectors. None holds a list:
// each shows a caption or a state and raises events; the host opens and closes its own list and tells the
// control whether it is open. Sizes are in twips as designed, 15 twips a pixel.

// A colour written &H00BBGGRR.
QColor ColorOfBgr(quint32 bgr);

// The pictures of the controls, drawn here.
namespace SetupPictures {
// The display location pictures 1 to 5 (56 x 13): number only, all three panels, the two greyed, all dotted.
QPixmap DisplayLocation(int index);
// The ComboBoxLabel buttons 1 to 13 (16 x 16).
QPixmap ComboButton(int index);
// The name box's drop-down button, raised or pressed (16 x 16), and its "[changed]" mark (47 x 11).
QPixmap NameBoxButton(bool pressed);
QPixmap ChangedMark();
// The mark's text and the font it is written in.
QString ChangedMarkText();
QFont ChangedMarkFont();
} // namespace SetupPictures

// One cell of the setup table: a framed caption that remembers a code and whether it is valid, with an
// inner frame while its list is open.
class LabelDeviceSettings : public QWidget {
    Q_OBJECT
public:
    explicit LabelDeviceSettings(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &text);
    // -1 shows the inner frame; any other non-zero value counts as open without it.
    qint16 Selected() const { return m_selected; }
    void SetSelected(qint16 selected);
    QColor BackColor() const { return m_back; }
    void SetBackColor(const QColor &c);
    QColor ForeColor() const { return m_fore; }
    void SetForeColor(const QColor &c);
    qint16 Value = -1;
    bool Valid = false;
    bool HasFocus() const { return m_hasFocus; }
    bool SelectedFrameVisible() const { return m_selected == -1; }

signals:
    void Click();
    void OpenListView();
    void CloseListView();
    void LostFocus();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;

private:
    QString m_caption = QStringLiteral("---");
    qint16 m_selected = 0;
    QColor m_back = Qt::white;
    QColor m_fore;
    bool m_hasFocus = false;
    bool m_pressed = false;
};

// The picture check box of the 2144's display location, one per value row.
class chkDisplayLocation : public QWidget {
    Q_OBJECT
public:
    explicit chkDisplayLocation(QWidget *parent = nullptr);

    qint16 Value() const { return m_value; }
    void SetValue(qint16 v);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool e);
    bool DisplayOff() const { return m_displayOff; }
    void SetDisplayOff(bool off);
    // The picture shown, 1 to 5.
    int Picture() const { return m_picture; }

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    void updatePicture();
    qint16 m_value = 0;
    bool m_enabled = true;
    bool m_displayOff = false;
    int m_picture = 1;
};

// The setup name box: an editable text with a drop-down button and a changed mark, which shortens a long
// text with " ..." while it does not have the focus. Its height is fixed.
class UserComboBox : public QWidget {
    Q_OBJECT
public:
    explicit UserComboBox(QWidget *parent = nullptr);

    QString Text() const { return m_text; }
    void SetText(const QString &text);
    QString Tag;
    bool InfoImageVisible() const;
    void SetInfoImageVisible(bool visible);
    int SelStart() const;
    void SetSelStart(int pos);
    // What the text box shows now (shortened or whole).
    QString ShownText() const;
    QLineEdit *TextBox() const { return m_edit; }
    QLabel *Button() const { return m_button; }

signals:
    void ButtonClick();
    void MouseDown();
    void Change();

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutText();
    void fitTextToWidth();
    QLineEdit *m_edit;
    QLabel *m_info;
    QLabel *m_button;
    QString m_text = QStringLiteral("UserComboBox");
    bool m_mute = false;
    bool m_focus = false;
    bool m_infoVisible = false;
};

// A coloured caption with a drop-down button, for the display selectors. Its height is fixed.
class ComboBoxLabel : public QWidget {
    Q_OBJECT
public:
    explicit ComboBoxLabel(const QString &name, QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &text);
    QColor ForeColor() const { return m_fore; }
    void SetForeColor(const QColor &c);
    qint16 Value = -1;
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool e);
    bool IsOpen() const { return m_open; }
    void SetIsOpen(bool open);
    bool HasFocus() const { return m_hasFocus; }
    // The button picture shown, 1 to 13.
    int ButtonPicture() const { return m_picture; }
    QRect ButtonRect() const;

signals:
    void OpenListView();
    void CloseListView();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void updateButtonPicture();
    QString m_caption;
    QColor m_fore = QColor(0, 255, 0);
    bool m_enabled = true;
    bool m_open = false;
    bool m_hasFocus = false;
    bool m_pressed = false;
    int m_picture = 2;
};
