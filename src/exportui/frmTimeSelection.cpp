/*
 * Lets the user pick a date, an hour and a minute, and hands them over as one time. Selection
 * holds the choice: showSelection copies it to the controls, readControls copies it back, and
 * CheckStartTime judges it to enable or disable OK. A change in a control therefore reads first
 * and checks second. OK calls OnStartTime before the window closes, and closing leads to unload,
 * which calls OnUnload once.
 */
#include "exportui/frmTimeSelection.h"

#include "core/HelpersUi.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

namespace {

// Twips to pixels at the screen's resolution.
int timeSelTwips(const QWidget *w, int twips) {
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return int(twips * dpi / 1440.0 + 0.5);
}

// Builds a grid whose cells count up from 0, row by row: with 6 columns, row 2, column 3 shows 15.
// rowLess and columnLess are twips held back from the cells so that they fit inside the fixed
// size, since the scroll bars are off. For the hours at 96 dpi that gives rows of 20 pixels in a
// height of 84.
QTableWidget *timeSelGrid(QWidget *parent, int rows, int columns, int widthTwips, int heightTwips, int rowLess,
                          int columnLess) {
    auto *grid = new QTableWidget(rows, columns, parent);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setFixedSize(timeSelTwips(parent, widthTwips), timeSelTwips(parent, heightTwips));
    const int rowHeight = timeSelTwips(parent, (heightTwips - rowLess) / rows);
    const int columnWidth = timeSelTwips(parent, (widthTwips - columnLess) / columns);
    for (int r = 0; r < rows; ++r) {
        grid->setRowHeight(r, rowHeight);
        for (int c = 0; c < columns; ++c) {
            auto *item = new QTableWidgetItem(QString::number(r * columns + c));
            item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item.
            grid->setItem(r, c, item);
        }
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnWidth(c, columnWidth);
    return grid;
}

} // namespace

frmTimeSelection::frmTimeSelection(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Measurement start time"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    Frame1 = new QGroupBox(QStringLiteral("Start time"), this);
    Calendar1 = new QCalendarWidget(Frame1);
    Calendar1->setGridVisible(true);
    auto *label1 = new QLabel(QStringLiteral("Hour:"), Frame1);
    HourGrid = timeSelGrid(Frame1, 4, 6, 2760, 1260, 50, 70);
    auto *label2 = new QLabel(QStringLiteral("Minute:"), Frame1);
    MinuteGrid = timeSelGrid(Frame1, 6, 10, 4560, 1860, 70, 110);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);

    const int gap = timeSelTwips(this, 120);
    const int frameWidth = timeSelTwips(this, 4560) + 2 * gap;
    Calendar1->setGeometry(gap, 2 * gap, frameWidth - 2 * gap,
                           qMax(Calendar1->sizeHint().height(), timeSelTwips(this, 2700)));
    // y runs down inside Frame1, whose children are placed relative to it; after the minute grid
    // it has become the frame's height.
    int y = Calendar1->geometry().bottom() + gap;
    label1->setGeometry(gap, y, frameWidth - 2 * gap, label1->sizeHint().height());
    y += label1->sizeHint().height() + gap / 2;
    HourGrid->move(gap, y);
    y += HourGrid->height() + gap;
    label2->setGeometry(gap, y, frameWidth - 2 * gap, label2->sizeHint().height());
    y += label2->sizeHint().height() + gap / 2;
    MinuteGrid->move(gap, y);
    y += MinuteGrid->height() + gap;
    Frame1->setGeometry(gap, gap, frameWidth, y);
    const int buttonWidth = qMax(cmdOK->sizeHint().width(), timeSelTwips(this, 1215));
    const int buttonHeight = cmdOK->sizeHint().height();
    const int buttonTop = Frame1->geometry().bottom() + gap;
    // QRect::right() is the last pixel inside, hence the + 1. At 96 dpi the frame spans 8 to 327,
    // so a button 81 wide starts at 247 and ends flush with the frame.
    cmdCancel->setGeometry(Frame1->geometry().right() - buttonWidth + 1, buttonTop, buttonWidth, buttonHeight);
    cmdOK->setGeometry(cmdCancel->x() - gap - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    setFixedSize(Frame1->geometry().right() + gap + 1, buttonTop + buttonHeight + gap);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
    SetTopMost(this, true);

    // CheckStartTime looks at Selection and not at the controls, so they have to be read first.
    const auto check = [this] {
        readControls();
        CheckStartTime();
    };
    connect(Calendar1, &QCalendarWidget::selectionChanged, this, check);
    connect(Calendar1, &QCalendarWidget::clicked, this, check);
    connect(Calendar1, &QCalendarWidget::activated, this, check);
    connect(Calendar1, &QCalendarWidget::currentPageChanged, this, check);
    // Lets eventFilter see the calendar lose the focus, which none of the signals above reports.
    Calendar1->installEventFilter(this);
    connect(HourGrid, &QTableWidget::currentCellChanged, this, check);
    connect(MinuteGrid, &QTableWidget::currentCellChanged, this, check);
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        readControls();
        const auto value = Selection.OKValue();
        // Without a value or a receiver nothing is handed over, but the window closes all the
        // same.
        if (value && OnStartTime)
            OnStartTime(*value);
        close();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    // Starts from the current time; a caller's own preset replaces it later.
    setMeasurementStartTime(QDateTime::currentDateTime());
}

frmTimeSelection::~frmTimeSelection() {
    unload();
}

void frmTimeSelection::setMeasurementStartTime(const QDateTime &preset) {
    Selection.SetMeasurementStartTime(preset);
    showSelection();
}

// The signals are blocked because each setter would otherwise run the check, and its readControls
// would overwrite Selection with controls that are only partly updated. CheckStartTime does not
// run from here, so OK keeps its state.
void frmTimeSelection::showSelection() {
    const QSignalBlocker b1(Calendar1), b2(HourGrid), b3(MinuteGrid);
    Calendar1->setSelectedDate(Selection.Date);
    HourGrid->setCurrentCell(Selection.HourCell.Row, Selection.HourCell.Column);
    MinuteGrid->setCurrentCell(Selection.MinuteCell.Row, Selection.MinuteCell.Column);
}

void frmTimeSelection::readControls() {
    Selection.Date = Calendar1->selectedDate();
    // The selected cell of a grid is the start of its selection.
    if (HourGrid->currentRow() >= 0)
        Selection.HourCell = {HourGrid->currentRow(), HourGrid->currentColumn()};
    // Without a current cell the row is -1, and the cell chosen before stays in Selection.
    if (MinuteGrid->currentRow() >= 0)
        Selection.MinuteCell = {MinuteGrid->currentRow(), MinuteGrid->currentColumn()};
}

void frmTimeSelection::CheckStartTime() {
    cmdOK->setEnabled(Selection.CheckStartTime(Now ? Now() : QDateTime::currentDateTime()));
}

// Only listens: the event goes on to the base class, so the calendar still handles its loss of
// focus.
bool frmTimeSelection::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Calendar1 && event->type() == QEvent::FocusOut) {
        readControls();
        CheckStartTime();
    }
    return QDialog::eventFilter(watched, event);
}

void frmTimeSelection::closeEvent(QCloseEvent *event) {
    unload();
    event->accept();
}

// The close event and the destructor both come here, so OnUnload also runs for a window destroyed
// without being closed. The flag is set before the call, so a callback that closes the window
// again does not run twice.
void frmTimeSelection::unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (OnUnload)
        OnUnload();
}
