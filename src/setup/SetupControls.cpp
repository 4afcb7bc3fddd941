/*
 * Draws the small pictures of the setup table and implements its custom widgets: a cell label, a
 * display location switch, a name box with a button, and a coloured list header. Setters store
 * state and refresh the picture or text, while mouse and focus handlers report by signals. The
 * widgets that ask for a list to open or close do not change their own open or selected state on a
 * click; that state comes in through their setters. Positions are given in twips and turned into
 * pixels by one helper.
 */
#include "setup/SetupControls.h"

#include "platform/TextFit.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int TwipsPerPixelSetup = 15;

// Rounds to the nearest pixel: 1335 twips give 1342 / 15 = 89, and 20 give 1. The added half suits
// only values of zero or more, since integer division cuts towards zero.
int tw(int twips) {
    return (twips + TwipsPerPixelSetup / 2) / TwipsPerPixelSetup;
}

// The reverse of ColorOfBgr, with red in the low byte. Alpha is dropped, so colours that differ
// only in it compare equal.
quint32 bgrOf(const QColor &c) {
    return quint32(c.blue()) << 16 | quint32(c.green()) << 8 | quint32(c.red());
}

// The three little panels of a display location picture: bar chart, curve, "88".
void drawLocationPanels(QPainter &p, bool bars, bool curve, bool number, const QColor &ink) {
    const QPen solid(ink, 1);
    QPen dotted(ink, 1, Qt::DotLine);
    // A 1 pixel outline of 17 by 12 covers 18 by 13 pixels, so frames at 0, 19 and 38 leave a one
    // pixel gap and end exactly at the picture's width of 56. Clearing the brush here also keeps
    // the curve drawn later from being filled.
    auto frame = [&](int x, bool on) {
        p.setPen(on ? solid : dotted);
        p.setBrush(Qt::NoBrush);
        p.drawRect(x, 0, 17, 12);
    };
    frame(0, bars);
    p.setPen(bars ? solid : dotted);
    for (int i = 0; i < 4; ++i) {
        // Gives the uneven heights 3, 8, 5 and 10, all standing on pixel row 10. A panel that is
        // off gets dotted lines of the same heights instead of solid bars.
        const int h = 3 + (i * 5) % 8;
        if (bars)
            p.fillRect(3 + i * 4, 11 - h, 2, h, ink);
        else
            p.drawLine(3 + i * 4, 11 - h, 3 + i * 4, 10);
    }
    frame(19, curve);
    p.setPen(curve ? solid : dotted);
    QPainterPath path;
    path.moveTo(20, 9);
    path.cubicTo(24, 1, 28, 12, 35, 3);
    p.drawPath(path);
    frame(38, number);
    p.setPen(number ? solid : dotted);
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(38, 0, 18, 13), Qt::AlignCenter, QStringLiteral("88"));
}

} // namespace

// The lowest byte is red: 0xFBB995 becomes red 0x95, green 0xB9, blue 0xFB.
QColor ColorOfBgr(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
}

namespace SetupPictures {

// Pictures 1 and 2 are the enabled states in dark blue, 3 and 4 the same panels in grey, and 5 has
// every panel dotted. Any other index gives a null pixmap.
QPixmap DisplayLocation(int index) {
    if (index < 1 || index > 5)
        return {};
    QImage image(56, 13, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QColor ink = index >= 3 ? QColor(160, 160, 160) : QColor(0, 0, 128);
    switch (index) {
    case 1:
    case 3:
        drawLocationPanels(p, false, false, true, ink);
        break;
    case 2:
    case 4:
        drawLocationPanels(p, true, true, true, ink);
        break;
    default:
        drawLocationPanels(p, false, false, false, ink);
    }
    // The painter has to let go of the image before it is copied into a pixmap.
    p.end();
    return QPixmap::fromImage(image);
}

// Pictures 1 to 6 point down, 7 to 12 point up in the same six colours, and 13 is the grey one,
// pointing down. Index 8 takes colour (8 - 1) % 6 = 1, the green of index 2. ComboBoxLabel relies
// on this offset of 6.
QPixmap ComboButton(int index) {
    if (index < 1 || index > 13)
        return {};
    static const quint32 colours[6] = {0xFFFFFF, 0x00FF00, 0x8080FF, 0x80FFFF, 0xFFFF80, 0xFBB995};
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 16, 16), QColor(24, 24, 24));
    const bool grey = index == 13;
    const QColor ink = grey ? QColor(128, 128, 128) : ColorOfBgr(colours[(index - 1) % 6]);
    p.setPen(ink);
    p.drawRect(1, 1, 13, 13);
    const bool up = index >= 7 && index <= 12;
    QPolygonF tri;
    if (up)
        tri << QPointF(4, 10) << QPointF(12, 10) << QPointF(8, 5);
    else
        tri << QPointF(4, 6) << QPointF(12, 6) << QPointF(8, 11);
    p.setBrush(ink);
    p.drawPolygon(tri);
    p.end();
    return pm;
}

QPixmap NameBoxButton(bool pressed) {
    QPixmap pm(16, 16);
    QPainter p(&pm);
    p.fillRect(QRect(0, 0, 16, 16), QColor(212, 208, 200));
    // Light on the top and left with dark on the bottom and right looks raised; pressed swaps the
    // two and moves the arrow one pixel down and right.
    p.setPen(pressed ? QColor(128, 128, 128) : Qt::white);
    p.drawLine(0, 0, 15, 0);
    p.drawLine(0, 0, 0, 15);
    p.setPen(pressed ? Qt::white : QColor(64, 64, 64));
    p.drawLine(15, 1, 15, 15);
    p.drawLine(1, 15, 15, 15);
    const int d = pressed ? 1 : 0;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(4 + d, 6 + d), QPoint(11 + d, 6 + d), QPoint(7 + d, 10 + d)}));
    p.end();
    return pm;
}

QString ChangedMarkText() {
    return QStringLiteral("[changed]");
}

// The picture keeps its size: the text is written as much smaller as it needs to be whole.
QFont ChangedMarkFont() {
    QFont f;
    f.setPixelSize(10);
    // The 47 must match the width of the pixmap in ChangedMark and of the label that UserComboBox
    // shows it in.
    return FontToFit(f, ChangedMarkText(), 47);
}

QPixmap ChangedMark() {
    QPixmap pm(47, 11);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setFont(ChangedMarkFont());
    p.setPen(QColor(128, 0, 0));
    p.drawText(QRect(0, 0, 47, 11), Qt::AlignCenter, ChangedMarkText());
    p.end();
    return pm;
}

} // namespace SetupPictures

// --- LabelDeviceSettings

LabelDeviceSettings::LabelDeviceSettings(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    // The text colour is taken from the palette once, here; after that SetForeColor sets it.
    m_fore = palette().color(QPalette::Active, QPalette::WindowText);
    // The cells are sized for the small dialog font.
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    resize(tw(1335), tw(255));
}

void LabelDeviceSettings::SetCaption(const QString &text) {
    if (m_caption != text) {
        m_caption = text;
        update();
    }
}

void LabelDeviceSettings::SetSelected(qint16 selected) {
    m_selected = selected;
    update();
}

void LabelDeviceSettings::SetBackColor(const QColor &c) {
    if (m_back != c) {
        m_back = c;
        update();
    }
}

void LabelDeviceSettings::SetForeColor(const QColor &c) {
    m_fore = c;
    update();
}

void LabelDeviceSettings::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), m_back);
    p.setPen(ColorOfBgr(0x646464));
    p.drawRect(0, 0, width() - 1, height() - 1);
    if (SelectedFrameVisible()) {
        p.setPen(ColorOfBgr(0xC0C0C0));
        p.drawRect(1, 1, width() - 3, height() - 3);
    }
    // A disabled cell ignores the colour set by SetForeColor, which stays stored and returns when
    // the cell is enabled.
    p.setPen(isEnabled() ? m_fore : palette().color(QPalette::Disabled, QPalette::WindowText));
    // A caption longer than the cell is written smaller, and cut only when even that is too wide.
    const QRect text(2, 2, width() - 4, height() - 3);
    p.setFont(FontToFit(font(), m_caption, text.width()));
    // The metrics are read from the painter after its font was set, so the cut is measured with
    // the reduced font, not the widget's own.
    p.drawText(text, Qt::AlignCenter, p.fontMetrics().elidedText(m_caption, Qt::ElideRight, text.width()));
}

void LabelDeviceSettings::mousePressEvent(QMouseEvent *e) {
    m_hasFocus = true;
    m_pressed = true;
    QWidget::mousePressEvent(e);
}

// A click needs press and release on the cell; dragging off before letting go cancels it. Click
// goes out first, then the request to open or close, chosen by the selection as it stands after
// the Click handlers have run.
void LabelDeviceSettings::mouseReleaseEvent(QMouseEvent *e) {
    const bool click = m_pressed && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (!click)
        return;
    emit Click();
    if (m_selected == 0)
        emit OpenListView();
    else
        emit CloseListView();
}

void LabelDeviceSettings::focusInEvent(QFocusEvent *e) {
    m_hasFocus = true;
    QWidget::focusInEvent(e);
}

void LabelDeviceSettings::focusOutEvent(QFocusEvent *e) {
    m_hasFocus = false;
    QWidget::focusOutEvent(e);
    // Sent last, so that a handler already finds the cell without focus.
    emit LostFocus();
}

// --- chkDisplayLocation

chkDisplayLocation::chkDisplayLocation(QWidget *parent) : QWidget(parent) {
    resize(tw(855), tw(285));
    updatePicture();
}

void chkDisplayLocation::SetValue(qint16 v) {
    m_value = v;
    updatePicture();
}

// This is the control's own flag, not Qt's setEnabled: the widget still receives mouse events, and
// mousePressEvent has to turn them away itself.
void chkDisplayLocation::SetEnabled(bool e) {
    m_enabled = e;
    updatePicture();
}

void chkDisplayLocation::SetDisplayOff(bool off) {
    m_displayOff = off;
    updatePicture();
}

// Display off wins over everything else, then the enabled flag picks the blue or the grey pair and
// the value picks within it. A non-zero value on a disabled control gives picture 4. It repaints
// only when the picture number changes.
void chkDisplayLocation::updatePicture() {
    int picture;
    if (m_displayOff)
        picture = 5;
    else if (m_enabled)
        picture = m_value != 0 ? 2 : 1;
    else
        picture = m_value != 0 ? 4 : 3;
    if (picture != m_picture) {
        m_picture = picture;
        update();
    }
}

void chkDisplayLocation::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.drawPixmap(0, tw(30), SetupPictures::DisplayLocation(m_picture));
}

void chkDisplayLocation::mousePressEvent(QMouseEvent *e) {
    // The strip above the picture, 2 pixels high, does not react, matching the offset used in
    // paintEvent.
    if (e->position().y() < tw(30) || m_displayOff || !m_enabled)
        return;
    if (m_value != 0) {
        m_value = 0;
    } else {
        m_value = 1;
    }
    updatePicture();
    // The switch acts on the press, not the release. The value is already changed here, so a
    // handler reads the new one; SetValue changes it without this signal.
    emit Click();
}

// --- UserComboBox

UserComboBox::UserComboBox(QWidget *parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("Text1"));
    m_edit->setFrame(false);
    m_edit->move(tw(30), tw(30));
    m_edit->resize(tw(1605), tw(250));
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("imgInfoImage"));
    m_info->setPixmap(SetupPictures::ChangedMark());
    m_info->setGeometry(tw(1800), tw(60), 47, 11);
    m_info->hide();
    m_button = new QLabel(this);
    m_button->setObjectName(QStringLiteral("Image1"));
    m_button->setPixmap(SetupPictures::NameBoxButton(false));
    m_button->setGeometry(tw(2550), tw(20), 16, 16);
    m_button->installEventFilter(this);
    m_edit->installEventFilter(this);
    // The edit box may hold a shortened text, so m_text is the real one. The mute flag keeps text
    // written for display only from overwriting m_text or raising Change.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_mute)
            return;
        m_text = text;
        emit Change();
    });
    m_mute = true;
    m_edit->setText(m_text);
    m_mute = false;
    resize(tw(2870), tw(330));
}

// The text is stored before the box is written, so a Change handler already sees it. The box
// signals only when its own content differs, so writing what it already shows raises nothing.
void UserComboBox::SetText(const QString &text) {
    m_text = text;
    m_edit->setText(text); // raises Change unless muted
    m_text = text;
}

bool UserComboBox::InfoImageVisible() const {
    return m_infoVisible;
}

void UserComboBox::SetInfoImageVisible(bool visible) {
    m_infoVisible = visible;
    m_info->setVisible(visible);
    layoutText();
    // The mark alters the room for text, so the text is fitted again, except while the user is
    // editing, when the box must keep the full text.
    if (!m_focus)
        fitTextToWidth();
}

int UserComboBox::SelStart() const {
    return m_edit->cursorPosition();
}

void UserComboBox::SetSelStart(int pos) {
    m_edit->setCursorPosition(pos);
}

QString UserComboBox::ShownText() const {
    return m_edit->text();
}

void UserComboBox::layoutText() {
    // At the default width of 191 pixels the box is 115 wide with the mark and 167 without.
    // Starting at x = 2 it ends just before the mark at 118 or the button at 170.
    const int offset = tw(m_infoVisible ? 1145 : 365);
    if (width() > offset)
        m_edit->resize(width() - offset, m_edit->height());
}

void UserComboBox::resizeEvent(QResizeEvent *) {
    // The height is fixed at 22 pixels. The corrected size brings its own resize event, which does
    // the layout, so this one stops here.
    if (height() != tw(330)) {
        resize(width(), tw(330));
        return;
    }
    layoutText();
    if (width() > tw(320))
        m_button->move(width() - tw(320), m_button->y());
    if (width() > tw(1100))
        m_info->move(width() - tw(1100), m_info->y());
    if (!m_focus)
        fitTextToWidth();
}

// Shows m_text whole if it fits with a space to spare, otherwise cuts one character at a time and
// adds " ...". "Harbour" is tried as "Harbou ...", then "Harbo ...", until it fits. Only the box
// is written; m_text stays complete.
void UserComboBox::fitTextToWidth() {
    m_mute = true;
    const QFontMetrics fm(m_edit->font());
    const int room = m_edit->width() - 4; // the text box's own margins
    QString candidate = m_text + QLatin1Char(' ');
    if (fm.horizontalAdvance(candidate) <= room) {
        m_edit->setText(m_text);
    } else {
        qsizetype n = m_text.size();
        while (fm.horizontalAdvance(candidate) > room) {
            if (n > 0) {
                --n;
                candidate = m_text.left(n) + QStringLiteral(" ...");
            } else {
                // Nothing is left to cut, so the box is widened to hold the candidate; the break
                // is needed because the loop condition would stay true.
                m_edit->resize(fm.horizontalAdvance(candidate) + 4, m_edit->height());
                break;
            }
        }
        m_edit->setText(candidate);
    }
    m_edit->setSelection(0, 0);
    // With the cursor at the start, the box shows the beginning of the text.
    m_edit->setCursorPosition(0);
    m_mute = false;
}

bool UserComboBox::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_button) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_button->setPixmap(SetupPictures::NameBoxButton(true));
            emit MouseDown();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_button->setPixmap(SetupPictures::NameBoxButton(false));
            auto *me = static_cast<QMouseEvent *>(event);
            // The label that took the press also gets the release when the pointer has left it, so
            // the position decides whether it counts. The raised picture comes back either way.
            if (m_button->rect().contains(me->position().toPoint()))
                emit ButtonClick();
        }
    } else if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn) {
            m_mute = true;
            m_focus = true;
            // Editing must start from the full text, or typing would store the shortened one with
            // its dots. The filter runs before the box handles the event, and the mute keeps the
            // swap from raising Change.
            m_edit->setText(m_text);
            m_edit->setCursorPosition(int(m_text.size()));
            m_mute = false;
        } else if (event->type() == QEvent::FocusOut) {
            m_focus = false;
            fitTextToWidth();
        }
    }
    // The base class does not consume the event, so the box and the button still do their normal
    // handling.
    return QWidget::eventFilter(watched, event);
}

// --- ComboBoxLabel

ComboBoxLabel::ComboBoxLabel(const QString &name, QWidget *parent) : QWidget(parent), m_caption(name) {
    setObjectName(name);
    setFocusPolicy(Qt::ClickFocus);
    resize(tw(2055), tw(270));
    updateButtonPicture();
}

void ComboBoxLabel::SetCaption(const QString &text) {
    m_caption = text;
    update();
}

void ComboBoxLabel::SetForeColor(const QColor &c) {
    m_fore = c;
    updateButtonPicture();
}

void ComboBoxLabel::SetEnabled(bool e) {
    m_enabled = e;
    updateButtonPicture();
}

void ComboBoxLabel::SetIsOpen(bool open) {
    m_open = open;
    updateButtonPicture();
}

// Serves both painting and hit testing, so the two cannot drift apart. At the default width of 137
// it starts at 137 - 17 = 120, inside the right border; a widget of 17 pixels or less falls back
// to that same 120.
QRect ComboBoxLabel::ButtonRect() const {
    return QRect(width() > tw(255) ? width() - tw(255) : tw(1800), tw(10), 16, 16);
}

void ComboBoxLabel::updateButtonPicture() {
    int closed = 1;
    // The caption colour is matched as a BGR number, and two further shades share the green and
    // yellow buttons. A colour not listed gets the white button.
    switch (bgrOf(m_fore)) {
    case 0x00FF00:
    case 0x2EE866:
        closed = 2;
        break;
    case 0x8080FF:
        closed = 3;
        break;
    case 0x7FEBFF:
    case 0x80FFFF:
        closed = 4;
        break;
    case 0xFFFF80:
        closed = 5;
        break;
    case 0xFBB995:
        closed = 6;
        break;
    default:
        closed = 1;
    }
    // Disabled wins over open. Open adds 6 to reach the upward arrow of the same colour: 0x8080FF
    // gives 3 closed and 9 open.
    m_picture = !m_enabled ? 13 : m_open ? closed + 6 : closed;
    update();
}

void ComboBoxLabel::resizeEvent(QResizeEvent *) {
    if (height() != tw(270))
        resize(width(), tw(270));
}

void ComboBoxLabel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setPen(m_fore);
    p.drawRect(0, 0, width() - 1, height() - 1);
    const int labelWidth = width() > tw(255) ? width() - tw(240) : tw(1815);
    p.drawText(QRect(0, tw(45) - 2, labelWidth, height() - tw(45) + 2), Qt::AlignCenter, m_caption);
    p.drawPixmap(ButtonRect().topLeft(), SetupPictures::ComboButton(m_picture));
}

void ComboBoxLabel::mousePressEvent(QMouseEvent *e) {
    // Only the button area reacts; a press on the caption leaves m_pressed false, so its release
    // does nothing.
    m_pressed = m_enabled && ButtonRect().contains(e->position().toPoint());
    if (m_pressed)
        m_hasFocus = true;
    QWidget::mousePressEvent(e);
}

void ComboBoxLabel::mouseReleaseEvent(QMouseEvent *e) {
    const bool click = m_pressed && ButtonRect().contains(e->position().toPoint());
    m_pressed = false;
    if (!click)
        return;
    // Only a request goes out and m_open is left alone. Until SetIsOpen is called, another click
    // sends the same signal again.
    if (m_open)
        emit CloseListView();
    else
        emit OpenListView();
}

void ComboBoxLabel::focusInEvent(QFocusEvent *e) {
    m_hasFocus = true;
    QWidget::focusInEvent(e);
}

void ComboBoxLabel::focusOutEvent(QFocusEvent *e) {
    m_hasFocus = false;
    QWidget::focusOutEvent(e);
}
