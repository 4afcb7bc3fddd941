/*
 * Paints one spectrum display and runs its two selectors, while Control keeps the levels, axes and
 * selections and draws the graph image. The widget passes sizes, presses and chosen lines to
 * Control, which answers through Changed, SourceSelect and IntervalSelect; these start a repaint,
 * or refresh the captions and then call the host. paintEvent copies the finished graph image and
 * adds the labels, the cursor and the sum. Each selector is a picker with a list that opens under
 * it, and one flag per selector tells a move of the focus into that list from a real departure.
 */
#include "displays/BandDisplayWidget.h"

#include "displays/DisplayTwips.h"
#include "platform/TextFit.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

// The selectors' lists as designed, in twips.
constexpr int SelectorListWidthTwips = 1335;
constexpr int SourceSelectorHeightTwips = 1395;
constexpr int IntervalSelectorHeightTwips = 1980;

// Any further button gives 0; mouseReleaseEvent still calls MouseUp with it, so the host has to
// expect that value.
int spectrumButton(Qt::MouseButton b) {
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 4 : 0;
}

} // namespace

SpectrumDisplayWidget::SpectrumDisplayWidget(BandDisplayControl::Build build, QWidget *parent)
    : QWidget(parent), Control(build) {
    Control.LabelFont = font();
    Control.LabelFont.setPointSize(8);
    // The widget paints every pixel of itself: nothing beneath it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // New levels change the graph only (the cursor and sum texts are clipped to it); new axes change the
    // labels beside it too.
    Control.Changed = [this] {
        // Compared with the labels of the last whole paint, not of the last change: if the axes
        // change twice before a paint, the area beside the graph still gets its repaint.
        if (Control.LevelLabels == m_paintedLevelLabels && Control.BandLabels == m_paintedBandLabels)
            update(GraphRect());
        else
            update();
    };
    // The captions are refreshed before the host is called, so its handler already finds the new
    // choice on show.
    Control.SourceSelect = [this] {
        ShowSelectors();
        if (SourceSelect)
            SourceSelect();
    };
    Control.IntervalSelect = [this] {
        ShowSelectors();
        if (IntervalSelect)
            IntervalSelect();
    };
    lblDisplaySource = new SourcePicker(this);
    lblDisplaySource->setObjectName(QStringLiteral("lblDisplaySource"));
    // In pixels the pickers are 89 by 18, at columns 40 and 136 of the top row. Their lists start
    // at row 16, two pixels above the pickers' lower edge.
    lblDisplaySource->setGeometry(DisplayPixels(600), 0, DisplayPixels(1335), DisplayPixels(270));
    lblMonitorInterval = new SourcePicker(this);
    lblMonitorInterval->setObjectName(QStringLiteral("lblMonitorInterval"));
    lblMonitorInterval->setGeometry(DisplayPixels(2040), 0, DisplayPixels(1335), DisplayPixels(270));
    lstDisplaySource = new PickerList(this);
    lstDisplaySource->setObjectName(QStringLiteral("lstDisplaySource"));
    lstDisplaySource->setGeometry(DisplayPixels(600), DisplayPixels(240), DisplayPixels(SelectorListWidthTwips),
                                  DisplayPixels(SourceSelectorHeightTwips));
    lstMonitorInterval = new PickerList(this);
    lstMonitorInterval->setObjectName(QStringLiteral("lstMonitorInterval"));
    lstMonitorInterval->setGeometry(DisplayPixels(2040), DisplayPixels(240), DisplayPixels(SelectorListWidthTwips),
                                    DisplayPixels(IntervalSelectorHeightTwips));

    // The flag is up before the list takes the focus: the picker's loss of the focus must not close it.
    lblDisplaySource->OpenListView = [this] {
        m_sourceListActive = true;
        // Without a line to open at, the flag comes down again; left up, it would make the
        // picker's LostFocus skip closing.
        if (!openList(lstDisplaySource, lblDisplaySource, Control.SourceLineToOpen(), Control.Source().Lines))
            m_sourceListActive = false;
    };
    lblMonitorInterval->OpenListView = [this] {
        m_intervalListActive = true;
        if (!openList(lstMonitorInterval, lblMonitorInterval, Control.IntervalLineToOpen(), Control.Interval().Lines))
            m_intervalListActive = false;
    };
    lblDisplaySource->CloseListView = [this] { closeList(lstDisplaySource, lblDisplaySource); };
    lblMonitorInterval->CloseListView = [this] { closeList(lstMonitorInterval, lblMonitorInterval); };
    lblDisplaySource->LostFocus = [this] {
        if (!m_sourceListActive)
            closeList(lstDisplaySource, lblDisplaySource);
    };
    lblMonitorInterval->LostFocus = [this] {
        if (!m_intervalListActive)
            closeList(lstMonitorInterval, lblMonitorInterval);
    };
    // The row is read first, then the list is closed, and only then is the choice passed on: the
    // host's handler, reached through Control, runs with the list already hidden.
    lstDisplaySource->Apply = [this] {
        const int line = lstDisplaySource->currentRow();
        closeList(lstDisplaySource, lblDisplaySource);
        Control.ChooseSource(line);
    };
    lstMonitorInterval->Apply = [this] {
        const int line = lstMonitorInterval->currentRow();
        closeList(lstMonitorInterval, lblMonitorInterval);
        Control.ChooseInterval(line);
    };
    lstDisplaySource->Close = [this] { closeList(lstDisplaySource, lblDisplaySource); };
    lstMonitorInterval->Close = [this] { closeList(lstMonitorInterval, lblMonitorInterval); };
    // From here on the picker's own loss of focus may close the list again. If the focus went back
    // to the picker, the list stays up and closing is left to the picker, through CloseListView or
    // LostFocus.
    lstDisplaySource->LostFocus = [this] {
        m_sourceListActive = false;
        if (!lblDisplaySource->HasFocus())
            closeList(lstDisplaySource, lblDisplaySource);
    };
    lstMonitorInterval->LostFocus = [this] {
        m_intervalListActive = false;
        if (!lblMonitorInterval->HasFocus())
            closeList(lstMonitorInterval, lblMonitorInterval);
    };
    ShowSelectors();
}

// Fills, sizes and shows a list under its picker and gives it the focus. A negative line returns
// before anything is touched. The caller raises the selector's active flag beforehand and lowers
// it when this returns false.
bool SpectrumDisplayWidget::openList(PickerList *list, SourcePicker *picker, int line, const QStringList &lines) {
    if (line < 0)
        return false;
    list->clear();
    list->addItems(lines);
    // The designed size assumes rows of the standard list font: the list takes the rows of its own; in a low
    // window it is cut at the display's bottom and scrolls.
    const int designed = list == lstDisplaySource ? SourceSelectorHeightTwips : IntervalSelectorHeightTwips;
    const QSize size =
        ListSizeToFitShown(*list, QSize(DisplayPixels(SelectorListWidthTwips), DisplayPixels(designed)), list->y());
    // The list lines up with its picker but moves left when it would pass the right edge, and
    // never goes left of 0. With a widget 200 wide, a list 89 wide and the picker at 136, it lands
    // at 111.
    list->setGeometry(std::max(0, std::min(picker->x(), width() - size.width())), list->y(), size.width(),
                      size.height());
    list->setCurrentRow(line);
    list->show();
    list->raise();
    // A cut list shows the current line; shown, it knows the room it has.
    list->scrollToItem(list->currentItem());
    picker->SetOpen(true);
    list->setFocus(Qt::PopupFocusReason);
    list->FollowPicker(picker);
    return true;
}

// Choosing, cancelling and losing the focus all end here, possibly one after the other; hiding a
// hidden list changes nothing. The active flags are left alone: the list's LostFocus lowers them.
void SpectrumDisplayWidget::closeList(PickerList *list, SourcePicker *picker) {
    list->hide();
    picker->SetOpen(false);
}

// The pickers are handed their captions and do not ask Control for them, so a selection set
// through this widget needs this call afterwards. The source caption's colour comes from Control,
// the interval's is fixed.
void SpectrumDisplayWidget::ShowSelectors() {
    lblDisplaySource->SetCaption(Control.Source().Caption);
    lblDisplaySource->SetForeColor(Control.SourceCaptionColor());
    lblMonitorInterval->SetCaption(Control.Interval().Caption);
    lblMonitorInterval->SetForeColor(0xE0E0E0);
}

void SpectrumDisplayWidget::SetMonitorInterval(int code) {
    Control.SetMonitorInterval(code);
    ShowSelectors();
}

void SpectrumDisplayWidget::SetDataSource(int id) {
    Control.SetDataSource(id);
    ShowSelectors();
}

int SpectrumDisplayWidget::SetData(int source, std::span<const qint16> levels) {
    return Control.SetData(source, levels);
}

// Asks relative to this widget, so the answer is the selector's own setting even while the whole
// display or its window is disabled.
bool SpectrumDisplayWidget::SourceEnabled() const {
    return lblDisplaySource->isEnabledTo(this);
}

void SpectrumDisplayWidget::SetSourceEnabled(bool enabled) {
    lblDisplaySource->setEnabled(enabled);
}

bool SpectrumDisplayWidget::IntervalEnabled() const {
    return lblMonitorInterval->isEnabledTo(this);
}

void SpectrumDisplayWidget::SetIntervalEnabled(bool enabled) {
    lblMonitorInterval->setEnabled(enabled);
}

// Leaves 40 pixels on the left for level labels, 19 above for the selectors, 8 on the right and 25
// below for band labels. A widget of 400 by 300 gives a graph of 352 by 256; one too small gives
// an empty size, not a negative one.
QRect SpectrumDisplayWidget::GraphRect() const {
    return QRect(DisplayPixels(600), DisplayPixels(290), std::max(0, width() - DisplayPixels(720)),
                 std::max(0, height() - DisplayPixels(660)));
}

void SpectrumDisplayWidget::resizeEvent(QResizeEvent *) {
    // paintEvent copies the graph image unscaled, so Control must get exactly the size of
    // GraphRect, not that of the widget.
    const QRect g = GraphRect();
    Control.Resize(g.width(), g.height());
}

void SpectrumDisplayWidget::paintEvent(QPaintEvent *e) {
    QPainter p(this);
    // With WA_OpaquePaintEvent set nothing else erases the exposed area; without this fill old
    // labels would show through new ones.
    p.fillRect(e->rect(), QColor(0x20, 0x20, 0x20));
    const QRect g = GraphRect();
    // Only a paint covering the whole widget counts as having drawn the labels. A partial one must
    // not record them, or Changed would take stale labels for current ones.
    if (QRegion(rect()).subtracted(e->region()).isEmpty()) {
        m_paintedLevelLabels = Control.LevelLabels;
        m_paintedBandLabels = Control.BandLabels;
    }
    // True until the first resize to a usable size; there is then only the plain ground to show.
    if (Control.Graph().isNull())
        return;
    p.drawImage(g.topLeft(), Control.Graph());
    p.setFont(Control.LabelFont);
    const QFontMetrics fm(Control.LabelFont);
    // The labels lie beside the graph: a paint of the graph alone leaves them.
    if (!g.contains(e->region().boundingRect())) {
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        for (const auto &l : Control.LevelLabels)
            p.drawText(QRect(DisplayPixels(120), g.top() + l.Position - fm.height() / 2, g.left() - DisplayPixels(150),
                             fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, l.Text);
        // QRect::bottom() is the last row inside the rectangle, so one is added to reach the first
        // row below the graph, and then a gap of 4 pixels.
        const int labelTop = g.bottom() + 1 + DisplayPixels(60);
        for (const auto &l : Control.BandLabels) {
            const int w = fm.horizontalAdvance(l.Text);
            p.drawText(QRect(g.left() + l.Position - w / 2, labelTop, w + 2, fm.height()), Qt::AlignLeft, l.Text);
        }
    }
    // The band cursor and its value, the sum label.
    p.setClipRect(g);
    p.setPen(QPen(QColor(0xFF, 0x80, 0x00), Control.CursorWidth, Qt::SolidLine, Qt::FlatCap));
    const int x = g.left() + int(Control.CursorX);
    p.drawLine(x, g.top(), x, g.bottom());
    p.setPen(QColor(0xFF, 0xC0, 0x80));
    // Drawing at a point places the baseline there; adding the ascent turns the offset into the
    // top of the text. The sum label does the same.
    p.drawText(QPoint(g.left() + Control.CursorTextLeft, g.top() + DisplayPixels(120) + fm.ascent()),
               Control.CursorText);
    if (Control.SumVisible) {
        p.setPen(QColor(0xFF, 0xFF, 0x80));
        p.drawText(QPoint(g.left() + DisplayPixels(120), g.top() + Control.SumTop + fm.ascent()), Control.SumText);
    }
}

// Control counts columns from the graph's left edge, hence the subtraction. Presses on the labels
// or with another button do not move the cursor.
void SpectrumDisplayWidget::mousePressEvent(QMouseEvent *e) {
    const QRect g = GraphRect();
    if (e->button() == Qt::LeftButton && g.contains(e->position().toPoint()))
        Control.PressGraph(e->position().x() - g.left());
}

// The widget point goes out in twips, 15 to a pixel: a release at (10, 20) is reported as (150,
// 300).
void SpectrumDisplayWidget::mouseReleaseEvent(QMouseEvent *e) {
    const QPoint p = e->position().toPoint();
    if (MouseUp)
        MouseUp(spectrumButton(e->button()), QPoint(p.x() * DisplayTwipsPerPixel, p.y() * DisplayTwipsPerPixel),
                e->globalPosition().toPoint());
}

// Renders the widget with its children, so the selectors are in the picture, and cuts 4 pixels off
// the right and the bottom. Inverting turns the dark ground 0x202020 into the light 0xDFDFDF. At
// least one pixel each way keeps the image valid for a tiny widget.
QImage SpectrumDisplayWidget::CopyImage() {
    const QSize size(std::max(1, width() - DisplayPixels(60)), std::max(1, height() - DisplayPixels(60)));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    render(&image, QPoint(), QRegion(QRect(QPoint(0, 0), size)));
    image.invertPixels();
    return image;
}
