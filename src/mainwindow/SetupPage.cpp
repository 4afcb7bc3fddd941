/*
 * Runs a table for editing device setups: it creates the widgets, draws them from computed cells,
 * and handles selecting, loading, saving and sending setups. Build has to come first, since it
 * stores the setup, controls and ports and then creates the table and its helpers. After that the
 * flow is a circle: a user action changes the setup through SetupEdit or the selector, SetupCells
 * works out the cells, and ShowSetupTableCells copies them into the widgets. SetupList counts from
 * 1 and the list widget's rows from 0, so entry n is row n - 1. FillingSetupTable is the shared
 * guard: while it is raised, the handlers of the selector and list ignore changes made by code.
 */
#include "mainwindow/SetupPage.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "mainwindow/frmNumericInput.h"
#include "platform/FileSystem.h"
#include "platform/Prompts.h"
#include "platform/TextFit.h"
#include "setup/ChoiceTables.h"
#include "setup/SetupModule.h"
#include "setup/SetupPopupList.h"
#include "setup/cXMLConfiguration.h"

#include <QDate>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

// The Setup tab's table: its controls are built once for every row and column; the layout of the connected
// variant places and shows them, and the setup logic's cells say what they show.

namespace {

// Positions and sizes in this code are written in twips and converted here, at the point where a
// widget receives them.
int tp(int twips) {
    return TwipsToPixels(twips);
}

// In twips, like the constants below; DisplayCellLeft works out as 60 + 855 + 60 = 975.
constexpr int CellH = 255;
// A cell's margin inside its column; the columns' widths allow for it on either side.
constexpr int CellMargin = 60;
// The 2144's display interval cells stand right of its display location boxes (855 wide).
constexpr int DisplayCellLeft = CellMargin + 855 + CellMargin;
// Written with blue in the high byte: blue C0, green C0, red FF. ColorOfBgr converts it before
// use.
constexpr quint32 LightRed = 0xC0C0FF;

// The order must match SetupColumn and the array from DesignSetupColumns, because buildTable uses
// one index for all of them and then looks the panels up by their SetupColumn value.
const char *const ColumnNames[] = {"PanelMeasurementValues", "PanelDisplaySetup_M214", "PanelDisplaySetup_M2144",
                                   "PanelStorageSetup",      "PanelPrintSetup",        "PanelSetupOptions"};
const char *const ColumnCaptions[] = {"Value", "Display", "Display / Monitor", "Storage", "Printer", "Options"};

// Builds the object name of a numbered control, for example lblPrintSetting_7 from
// "lblPrintSetting" and 7.
QString indexed(const char *name, int i) {
    return QString::fromLatin1(name) + QLatin1Char('_') + QString::number(i);
}

// Caption and pattern are separated by a zero character. It is added as a QChar, because a zero
// inside a C string would end the text there.
QString ConfigurationFilter() {
    return QStringLiteral("Configuration File (*.xml)") + QChar(0) + QStringLiteral("*.xml");
}

} // namespace

// Only stores the references; no widget exists until Build runs.
SetupPage::SetupPage(QWidget *window, AppContext &ctx, LinkRecords &records, ChoiceTables &tables)
    : m_window(window), m_ctx(ctx), m_records(records), m_tables(tables) {}

SetupPage::~SetupPage() = default;

// The members are set before buildTable, which reads all three. The setup is kept as a pointer, so
// it has to outlive the page.
void SetupPage::Build(SetupModule &setup, SetupPageControls controls, SetupPagePorts ports) {
    m_setup = &setup;
    m_controls = controls;
    m_ports = std::move(ports);
    buildTable();
}

// Valid after Build only, as m_table is null before it.
QListWidget *SetupPage::StoredSetupsList() const {
    return m_table->lstStoredSetups;
}

// Works in a fixed order: columns, cells, the stored-setup list, then SetupCells, and last
// buildEditing, which wires the cells and needs SetupCells to exist.
void SetupPage::buildTable() {
    m_table = std::make_unique<SetupTableWidgets>();
    SetupTableWidgets &t = *m_table;
    const SetupColumns design = DesignSetupColumns();
    for (size_t c = 0; c < design.size(); ++c) {
        auto *panel = new QWidget(m_controls.TableBody);
        panel->setObjectName(QString::fromLatin1(ColumnNames[c]));
        panel->setGeometry(tp(design[c].Left), 0, tp(design[c].Width), tp(2000));
        panel->setVisible(design[c].Visible);
        t.Column[c] = panel;
        auto *header = new QLabel(QString::fromLatin1(ColumnCaptions[c]), m_controls.TableHeader);
        header->setObjectName(QString::fromLatin1(ColumnNames[c]) + QStringLiteral("_Header"));
        header->setAlignment(Qt::AlignCenter);
        header->setFrameShape(QFrame::Panel);
        header->setFrameShadow(QFrame::Raised);
        QFont f = header->font();
        f.setBold(true);
        header->setFont(f);
        header->setGeometry(tp(design[c].Left), 0, tp(design[c].Width), tp(400));
        header->setVisible(design[c].Visible);
        t.Header[c] = header;
    }
    QWidget *values = t.Column[size_t(SetupColumn::Values)];
    QWidget *m214 = t.Column[size_t(SetupColumn::DisplayM214)];
    QWidget *m2144 = t.Column[size_t(SetupColumn::DisplayM2144)];
    QWidget *storage = t.Column[size_t(SetupColumn::Storage)];
    QWidget *print = t.Column[size_t(SetupColumn::Print)];
    QWidget *options = t.Column[size_t(SetupColumn::Options)];

    // Makes a cell at the top of its column, hidden; left and width are in twips.
    auto cell = [](QWidget *parent, const QString &name, int left, int width) {
        auto *c = new LabelDeviceSettings(parent);
        c->setObjectName(name);
        c->setGeometry(tp(left), 0, tp(width), tp(CellH));
        c->hide();
        return c;
    };
    // The arrays are indexed by value number from 1, so slot 0 is not filled here. Value 28, the
    // spectrum, gets a name, a tick box and a display cell, but no location box, storage cell or
    // print cell.
    for (int v = 1; v <= 28; ++v) {
        auto *name = new QLabel(values);
        name->setObjectName(indexed("lblMeasurementValue", v));
        name->setGeometry(tp(60), 0, tp(1275), tp(CellH));
        QFont small = name->font();
        small.setPixelSize(11);
        name->setFont(small);
        name->hide();
        t.lblMeasurementValue[size_t(v)] = name;
        auto *box = new QCheckBox(m214);
        box->setObjectName(indexed("chkEnableKernoDisplay", v));
        box->setGeometry(tp(360), 0, tp(400), tp(CellH));
        box->hide();
        // clicked is not emitted by setChecked, so drawing the table in ShowSetupTableCells does
        // not lead back into displayBoxClicked.
        connect(box, &QCheckBox::clicked, this, [this, v] { displayBoxClicked(v, false); });
        t.chkEnableKernoDisplay[size_t(v)] = box;
        t.lblDisplaySetting[size_t(v)] = cell(m2144, indexed("lblDisplaySetting", v), DisplayCellLeft, 1215);
        if (v <= 27) {
            auto *location = new ::chkDisplayLocation(m2144);
            location->setObjectName(indexed("chkDisplayLocation", v));
            location->move(tp(CellMargin), -tp(30));
            location->hide();
            connect(location, &::chkDisplayLocation::Click, this, [this, v] { displayBoxClicked(v, true); });
            t.chkDisplayLocation[size_t(v)] = location;
            t.lblStorageSetting[size_t(v)] = cell(storage, indexed("lblStorageSetting", v), CellMargin, 1215);
            t.lblPrintSetting[size_t(v)] = cell(print, indexed("lblPrintSetting", v), CellMargin, 1215);
        }
    }
    // Storage has one more cell, at index 30, which has no counterpart among the names or the
    // other columns; loops that stop at 27 or 28 have to treat it separately.
    t.lblStorageSetting[30] = cell(storage, indexed("lblStorageSetting", 30), CellMargin, 1215);
    for (const SetupTableRow &r : SetupTableRowOrder)
        t.lblMeasurementValue[size_t(r.Value)]->setText(QString::fromLatin1(r.Caption));
    t.lblMeasurementValue[28]->setText(QStringLiteral("Spectrum :"));
    t.lblLAEWeighting = cell(options, QStringLiteral("lblLAEWeighting"), CellMargin, 1455);
    for (int k = 1; k <= 3; ++k) {
        t.lblPeakLevelSetting[size_t(k)] = cell(options, indexed("lblPeakLevelSetting", k), CellMargin, 1455);
        t.lblLAFnPercentSetting[size_t(k)] = cell(options, indexed("lblLAFnPercentSetting", k), CellMargin, 1455);
    }
    t.lblOctaveMode = cell(options, QStringLiteral("lblOctaveMode"), CellMargin, 1455);
    t.lblOctaveDisplayWeighting = cell(m2144, QStringLiteral("lblOctaveDisplayWeighting"), DisplayCellLeft, 1215);
    t.lblOctaveStorageWeighting = cell(storage, QStringLiteral("lblOctaveStorageWeighting"), CellMargin, 1215);
    t.lblMeasurementSynchronisation = cell(storage, QStringLiteral("lblMeasurementSynchronisation"), CellMargin, 1215);
    t.lblSynchronisation = new QLabel(QStringLiteral("Synchronisation:"), storage);
    t.lblSynchronisation->setObjectName(QStringLiteral("lblSynchronisation"));
    t.lblSynchronisation->setGeometry(tp(CellMargin), 0, tp(1275), tp(CellH));
    t.lblSynchronisation->setFont(FontToFit(t.lblSynchronisation->font(), t.lblSynchronisation->text(), tp(1275)));
    // The lines are stored in pairs in column order: column c owns SpectrumLines entries 2c and 2c
    // + 1.
    for (QWidget *column : t.Column)
        for (int i = 0; i < 2; ++i) {
            auto *line = new QFrame(column);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->hide();
            t.SpectrumLines.push_back(line);
        }

    // A child of the window rather than of the table, so that it can lie over everything and is
    // not clipped by a column.
    t.lstStoredSetups = new QListWidget(m_window);
    t.lstStoredSetups->setObjectName(QStringLiteral("lstStoredSetups"));
    // Without tracking, move events arrive only while a button is held, and the highlight in
    // eventFilter would not follow the pointer.
    t.lstStoredSetups->setMouseTracking(true);
    t.lstStoredSetups->hide();
    // Both objects are watched because Qt delivers mouse events to the viewport, but key, focus
    // and hide events of interest to the list itself.
    t.lstStoredSetups->installEventFilter(this);
    t.lstStoredSetups->viewport()->installEventFilter(this);
    m_storedSetupsWatch = new PlaceWatch([list = t.lstStoredSetups] { list->hide(); }, t.lstStoredSetups);
    // Keys move the choice, and each entry they reach is shown.
    connect(t.lstStoredSetups, &QListWidget::currentRowChanged, this, [this](int) { lstStoredSetups_Click(); });

    // Built after the widgets, because its callbacks reach into the selector and the list.
    SetupCells = std::make_unique<SetupTable>(*m_setup, m_tables, m_records.DeviceState);
    SetupCells->DecimalMark = m_ctx.Regional.DecimalSeparator;
    SetupCells->ShowSetupName = [this](int n) { ShowSetupName(n); };
    SetupCells->SelectStoredSetupRow = [this](int row) { SetStoredSetupsListIndex(row); };
    SetupCells->ShowMemoryUsage = [this](const std::optional<QString> &text) { m_ports.ShowMemoryUsage(text); };
    buildEditing();
    connect(m_controls.StoredSetups, &UserComboBox::ButtonClick, this, [this] { ucbStoredSetups_ButtonClick(); });
    // A press on the selector takes the focus from the open list, which would hide it, and the
    // button click would then find it hidden and open it again. The tag lets the list survive that
    // one focus loss, so the click closes it.
    connect(m_controls.StoredSetups, &UserComboBox::MouseDown, this, [this] {
        if (m_table->lstStoredSetups->isVisible())
            m_table->StoredSetupsListTag = true;
    });
    connect(m_controls.StoredSetups, &UserComboBox::Change, this, [this] { ucbStoredSetups_Change(); });
}

// Copies the cells from SetupCells into the widgets and computes none of them, so a change of the
// setup shows up only once SetupCells has been refreshed. Called before Build it does nothing.
void SetupPage::ShowSetupTableCells() {
    if (!m_table || !SetupCells)
        return;
    // A list whose cell was greyed meanwhile (the meter refilled, a measurement started) closes: its row would
    // apply nothing.
    if (m_cellList && m_cellList->isVisible() && !SetupEdit->Offer(m_openCell).Opens)
        CloseCellList();
    SetupTableWidgets &t = *m_table;
    const SetupTableCells &c = SetupCells->Cells;
    // Cells without a highlight take the palette's base colour, so a cell loses its red at the
    // next drawing after its flag is cleared.
    const QColor window = m_window->palette().color(QPalette::Base);
    auto show = [&](LabelDeviceSettings *w, const SetupCell &cell) {
        w->SetCaption(cell.Caption);
        w->Value = cell.Value;
        w->Valid = cell.Valid;
        w->setEnabled(cell.Enabled);
        w->SetSelected(cell.Selected ? -1 : 0);
        w->SetBackColor(cell.Highlight ? ColorOfBgr(LightRed) : window);
    };
    // The ranges have to match those in buildTable, because slots without a widget must not be
    // drawn.
    for (int v = 1; v <= 28; ++v) {
        show(t.lblDisplaySetting[size_t(v)], c.Display[size_t(v)]);
        t.chkEnableKernoDisplay[size_t(v)]->setChecked(c.KernoDisplay[size_t(v)].Checked);
        t.chkEnableKernoDisplay[size_t(v)]->setEnabled(c.KernoDisplay[size_t(v)].Enabled);
        if (v <= 27) {
            show(t.lblStorageSetting[size_t(v)], c.Storage[size_t(v)]);
            show(t.lblPrintSetting[size_t(v)], c.Print[size_t(v)]);
            ::chkDisplayLocation *box = t.chkDisplayLocation[size_t(v)];
            const LocationBox &b = c.Location[size_t(v)];
            box->SetValue(b.Value);
            box->SetEnabled(b.Enabled);
            box->SetDisplayOff(b.DisplayOff);
        }
    }
    show(t.lblStorageSetting[30], c.Storage[30]);
    show(t.lblLAEWeighting, c.LAEWeighting);
    for (int k = 1; k <= 3; ++k) {
        show(t.lblPeakLevelSetting[size_t(k)], c.PeakLevel[size_t(k)]);
        show(t.lblLAFnPercentSetting[size_t(k)], c.LAFnPercent[size_t(k)]);
    }
    show(t.lblOctaveMode, c.OctaveMode);
    show(t.lblOctaveDisplayWeighting, c.OctaveDisplayWeighting);
    show(t.lblOctaveStorageWeighting, c.OctaveStorageWeighting);
    show(t.lblMeasurementSynchronisation, c.MeasurementSynchronisation);
}

// Serves both kinds of box; location says which one was clicked. While the table is being filled
// the click is not taken over, and the drawing at the end puts the box back to what the setup
// says.
void SetupPage::displayBoxClicked(int v, bool location) {
    // The box has changed its own state already: the setup takes it, and the table is drawn from the setup.
    if (!m_setup->FillingSetupTable)
        SetupEdit->ToggleDisplayBox(v, location ? m_table->chkDisplayLocation[size_t(v)]->Value() == 1
                                                : m_table->chkEnableKernoDisplay[size_t(v)]->isChecked());
    ShowSetupTableCells();
}

// --- What the setup logic and the session ask of the page

void SetupPage::SafeDoEvents() {
    ::SafeDoEvents(m_ctx);
}

// Empties the widget only; SetupList keeps its entries.
void SetupPage::ClearStoredSetups() {
    m_table->lstStoredSetups->clear();
}

// Appends at the end, so callers have to add captions in the order of SetupList for row n - 1 to
// stay entry n.
void SetupPage::AddStoredSetup(const QString &caption) {
    m_table->lstStoredSetups->addItem(caption);
}

// Takes a row counted from 0 and ignores one outside the list. A change of row emits
// currentRowChanged and so shows that setup, unless FillingSetupTable is raised.
void SetupPage::SetStoredSetupsListIndex(int index) {
    QListWidget *list = m_table->lstStoredSetups;
    if (index >= 0 && index < list->count())
        list->setCurrentRow(index);
}

// Computes first and draws second; the other way round the widgets would still show the previous
// setup.
void SetupPage::ShowSetup(int n) {
    SetupCells->ShowSetup(n);
    ShowSetupTableCells();
}

// Brings the selector's text and its change mark in line with entry n, counted from 1; numbers
// outside the list are ignored.
void SetupPage::ShowSetupName(int n) {
    if (n < 1 || n > m_setup->SetupList.N())
        return;
    const DeviceSetupRecord &r = m_setup->SetupList[n];
    // Equal text is left alone, which matters while the user types: ucbStoredSetups_Change stores
    // the text and then calls this method, and setting it again would throw the cursor to the end.
    if (r.SetupName != m_controls.StoredSetups->Text()) {
        // The old state is put back rather than cleared, because a caller may already be filling
        // and still need the guard afterwards.
        const bool filling = m_setup->FillingSetupTable;
        m_setup->FillingSetupTable = true;
        m_controls.StoredSetups->SetText(r.SetupName);
        m_controls.StoredSetups->SetSelStart(int(r.SetupName.size()));
        m_setup->FillingSetupTable = filling;
    }
    m_controls.StoredSetups->SetInfoImageVisible(r.Changed != 0);
}

// Apply goes through setApplyEnabled, so a transfer that is still waiting keeps the button greyed
// despite this call.
void SetupPage::EnableSetupCommands() {
    m_controls.SaveSetup->setEnabled(true);
    setApplyEnabled(true);
}

// Remembers the wanted state apart from the button's actual state. If Apply is wanted while a
// transfer waits, the button stays grey, and WaitingChanged calls this again with the remembered
// value when the waiting ends.
void SetupPage::setApplyEnabled(bool enabled) {
    m_applyEnabled = enabled;
    // A transfer waiting for the meter's reports keeps Apply greyed: a press would add nothing.
    m_controls.ApplySetup->setEnabled(enabled && !(SetupTransfer && SetupTransfer->Waiting()));
}

// This and the next three methods recompute one part of the cells but draw the whole table, so
// whatever the computation touches in other columns is shown too.
void SetupPage::ShowDisplaySetup() {
    SetupCells->ShowDisplaySetup();
    ShowSetupTableCells();
}

void SetupPage::ShowSetupOptions() {
    SetupCells->ShowSetupOptions();
    ShowSetupTableCells();
}

void SetupPage::ShowPrintSetup() {
    SetupCells->ShowPrintSetup();
    ShowSetupTableCells();
}

void SetupPage::ShowStorageSetup() {
    SetupCells->ShowStorageSetup();
    ShowSetupTableCells();
}

// --- The stored-setup selector

void SetupPage::ucbStoredSetups_ButtonClick() {
    QListWidget *list = m_table->lstStoredSetups;
    // The button toggles: with the list open, a click just closes it.
    if (list->isVisible()) {
        list->hide();
        return;
    }
    // The point below the selector, in window coordinates, because the list is a child of the
    // window.
    const QPoint at = m_controls.StoredSetups->mapTo(m_window, QPoint(0, m_controls.StoredSetups->height()));
    // Filled afresh at each opening, so names and change marks are current. If clearing reports
    // row -1, lstStoredSetups_Click turns it into entry 0 and ignores it.
    list->clear();
    for (int i = 1; i <= m_setup->SetupList.N(); ++i) {
        const DeviceSetupRecord &r = m_setup->SetupList[i];
        list->addItem(r.Changed ? r.SetupName + QStringLiteral("  (changed)") : r.SetupName);
    }
    // Not filling: the choice of the shown entry runs once, which keeps the table's edits in a changed entry.
    {
        const QSignalBlocker block(list);
        list->setCurrentRow(m_setup->ShownSetup - 1);
    }
    lstStoredSetups_Click();
    // The designed height allows one row more than there are entries: five entries ask for 6 * 200
    // + 40 = 1240 twips. The place is worked out after filling, because listPlace measures the
    // rows.
    list->setGeometry(listPlace(*list, at + QPoint(tp(60), tp(60)),
                                QSize(m_controls.StoredSetups->width(), tp((list->count() + 1) * 200 + 40)), 600));
    list->show();
    list->raise();
    list->setFocus();
    // Starts watching the selector only once the list is open; the Hide event in eventFilter ends
    // it again.
    m_storedSetupsWatch->Watch(m_controls.StoredSetups);
}

void SetupPage::HideStoredSetupsList() {
    m_table->lstStoredSetups->hide();
}

// Shows the entry of the current row. It returns early while code is filling, so a row highlighted
// by the pointer is not taken as a choice; no current row gives m = 0 and is ignored.
void SetupPage::lstStoredSetups_Click() {
    if (m_setup->FillingSetupTable)
        return;
    const int m = m_table->lstStoredSetups->currentRow() + 1;
    if (m < 1 || m > m_setup->SetupList.N())
        return;
    ShowSetup(m);
    // Entry 1 is the device's own setup, so choosing it leaves nothing to send.
    setApplyEnabled(m != 1);
}

// Takes a name typed into the selector over into the shown entry. Text set by ShowSetupName does
// not get past the guard.
void SetupPage::ucbStoredSetups_Change() {
    if (m_setup->FillingSetupTable)
        return;
    const QString text = m_controls.StoredSetups->Text();
    // The text is read before this call and the entry number after it, so the typed name goes to
    // the entry that is shown once SetupChanged has done its work.
    m_setup->SetupChanged();
    const int n = m_setup->ShownSetup;
    if (n < 1 || n > m_setup->SetupList.N())
        return;
    m_setup->SetupList[n].SetupName = text;
    ShowSetupName(n);
    // The list may hold no row for this entry, in which case item() returns null.
    if (QListWidgetItem *item = m_table->lstStoredSetups->item(n - 1))
        item->setText(text + QStringLiteral("  (changed)"));
}

// Handles the stored-setup list's events. Mouse presses and the closing keys are consumed by
// returning true; the other events go on to the list.
bool SetupPage::eventFilter(QObject *watched, QEvent *event) {
    if (!m_table)
        return QObject::eventFilter(watched, event);
    QListWidget *list = m_table->lstStoredSetups;
    if (watched != list && watched != list->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        // The item under the pointer is highlighted, not chosen.
        const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
        // Positions that arrive on the list itself are mapped to the viewport, which itemAt
        // expects. Where there is no item, the row is -1.
        const int row = list->row(list->itemAt(watched == list ? list->viewport()->mapFrom(list, p) : p));
        if (row >= 0 && row < list->count()) {
            // setCurrentRow emits currentRowChanged, and the raised flag makes
            // lstStoredSetups_Click ignore it.
            const bool filling = m_setup->FillingSetupTable;
            m_setup->FillingSetupTable = true;
            list->setCurrentRow(row);
            m_setup->FillingSetupTable = filling;
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
        const int row = list->row(list->itemAt(watched == list ? list->viewport()->mapFrom(list, p) : p));
        if (row >= 0) {
            // The pointer has usually made this row current already, so no signal could be relied
            // on. The signals are blocked and the handler is called directly, which makes a press
            // count exactly once.
            const QSignalBlocker block(list);
            list->setCurrentRow(row);
        }
        lstStoredSetups_Click();
        list->hide();
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // All three keys merely close the list. The arrow keys have shown each entry on the way,
        // so Return has nothing left to apply and Escape does not go back.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            HideStoredSetupsList();
            return true;
        }
        return false;
    }
    case QEvent::Hide:
        // Whatever hides the list, the watch on the selector ends here.
        if (watched == list)
            m_storedSetupsWatch->Watch(nullptr);
        return false;
    case QEvent::FocusOut:
        if (watched == list) {
            // The tag is good for one focus loss: it is cleared each time, so the next one hides
            // the list.
            if (!m_table->StoredSetupsListTag)
                list->hide();
            m_table->StoredSetupsListTag = false;
        }
        return false;
    default:
        return false;
    }
}

// --- Editing from the cells' pop-up list, the setup files, and the transfer to the device
LabelDeviceSettings *SetupPage::cellWidget(const CellRef &cell) const {
    const SetupTableWidgets &t = *m_table;
    // Only the numbered families use the index; single cells are wired with 0. at() throws for an
    // index outside the array.
    const size_t i = size_t(cell.Index);
    switch (cell.Family) {
    case CellFamily::Display:
        return t.lblDisplaySetting.at(i);
    case CellFamily::Storage:
        return t.lblStorageSetting.at(i);
    case CellFamily::Print:
        return t.lblPrintSetting.at(i);
    case CellFamily::LAEWeighting:
        return t.lblLAEWeighting;
    case CellFamily::PeakLevel:
        return t.lblPeakLevelSetting.at(i);
    case CellFamily::LAFnPercent:
        return t.lblLAFnPercentSetting.at(i);
    case CellFamily::OctaveMode:
        return t.lblOctaveMode;
    case CellFamily::OctaveDisplayWeighting:
        return t.lblOctaveDisplayWeighting;
    case CellFamily::OctaveStorageWeighting:
        return t.lblOctaveStorageWeighting;
    case CellFamily::Synchronisation:
        break;
    }
    return t.lblMeasurementSynchronisation;
}

// cell is captured by value, because buildEditing passes temporaries that are gone when the signal
// arrives.
void SetupPage::wireCell(LabelDeviceSettings *w, const CellRef &cell) {
    connect(w, &LabelDeviceSettings::OpenListView, this, [this, cell] { OpenCellList(cell); });
    connect(w, &LabelDeviceSettings::CloseListView, this, [this] { CloseCellList(); });
}

void SetupPage::OpenCellList(const CellRef &cell) {
    // Asked first, so that a click on a cell that offers nothing leaves a list that is already
    // open alone.
    const ListOffer offer = SetupEdit->Offer(cell);
    if (!offer.Opens)
        return;
    // Must precede the two assignments below: closing runs the Closed callback, which clears the
    // selection, and would otherwise deselect the new cell.
    CloseCellList();
    LabelDeviceSettings *w = cellWidget(cell);
    m_openCell = cell;
    SetupCells->Select(cell);
    // The cells of the options column are 1455 twips wide, the others 1215; the list takes the
    // width of its cell.
    const bool wide = cell.Family == CellFamily::LAEWeighting || cell.Family == CellFamily::PeakLevel ||
                      cell.Family == CellFamily::LAFnPercent || cell.Family == CellFamily::OctaveMode;
    const QPoint at = w->mapTo(m_window, QPoint(TwipsToPixels(90), w->height() + TwipsToPixels(80)));
    // Without a given height it is estimated from the window's font: TextRows lines with 10 twips
    // between them, plus 40 for the frame.
    const int height = offer.HeightTwips > 0 ? TwipsToPixels(offer.HeightTwips)
                                             : offer.TextRows * (m_window->fontMetrics().height() + TwipsToPixels(10)) +
                                                   TwipsToPixels(40);
    // The rows go in before listPlace is called, as it measures the filled list.
    m_cellList->SetRows(offer.Rows, offer.SelectedRow);
    m_cellList->Open(w, listPlace(*m_cellList, at, QSize(TwipsToPixels(wide ? 1455 : 1215), height), offer.CutAddend));
    ShowSetupTableCells();
}

// Where a pop-up list of the tab opens at `at` (window coordinates), filled. The designed size assumes rows of
// the standard list font: the list takes the rows of its own. Cut at the window's bottom, it ends at its last
// whole row and scrolls; wider than designed, it keeps inside the window.
QRect SetupPage::listPlace(QListWidget &list, QPoint at, QSize designed, int cutAddendTwips) const {
    QSize size = ListSizeToFit(list, designed);
    const int reserve = TwipsToPixels(m_ports.WindowBottomReserve());
    // The list may overrun the reserve by 600 twips before it is cut, and never gets less than
    // 240. Taking everything in twips, with a window height of 9000, the top at 8000 and a reserve
    // of 300, a list higher than 1300 is cut: to 1300 with an addend of 600, to 700 with 0.
    if (at.y() + size.height() + reserve - TwipsToPixels(600) > m_window->height())
        size = ListSizeToFit(
            list, designed,
            std::max(TwipsToPixels(240), m_window->height() - at.y() - reserve + TwipsToPixels(cutAddendTwips)));
    // Moves a list that is too wide to the left: at x = 700 with width 200 in a window of 800 it
    // starts at 600. One wider than the window starts at 0.
    const int left = std::max(0, std::min(at.x(), m_window->width() - size.width()));
    return {QPoint(left, at.y()), size};
}

// Deselecting the cell and redrawing happen in the Closed callback set up in buildEditing, so they
// need no repeating here.
void SetupPage::CloseCellList() {
    m_cellList->Close();
}

void SetupPage::ClearSetupHighlight(SetupHighlight which) {
    SetupCells->ClearHighlight(which == SetupHighlight::StorageSetting);
    ShowSetupTableCells();
}

// Codes 1 and 2 produce a message; other codes pass silently. The path is shown in the form
// UserPath gives it.
void SetupPage::cConfiguration_OnError(int errorCode) {
    const QString path = m_ctx.UserPath(m_setup->SetupTransfer.SourcePath);
    if (errorCode == 1)
        m_ports.DisplayErrorMessage(QStringLiteral("Error during load ") + path + QStringLiteral("!"));
    else if (errorCode == 2)
        m_ports.DisplayErrorMessage(QStringLiteral("File (") + path + QStringLiteral(") not found!"));
}

// Loads a file into m_setup->SetupTransfer, a working record that is not to be confused with the
// page's own SetupTransfer job. The list is touched only after a successful load, so a failed one
// leaves the entries as they were.
void SetupPage::OpenSetup() {
    if (!m_ctx.prompts)
        return;
    QString path;
    if (!m_ctx.prompts->ShowOpenFileDialog(m_window, QStringLiteral("Load configuration"), path,
                                           m_ctx.UserPath(m_setup->ConfigurationFolder()), ConfigurationFilter()))
        return;
    // Kept as the folder's own setups are, so that the same file is one entry.
    path = ReachablePath(path, m_ctx.TempFolder);
    m_setup->SetupTransfer.SourcePath = path;
    cXMLConfiguration cConfiguration(m_ctx, m_setup->SetupTransfer);
    cConfiguration.ErrorMode = 1;
    cConfiguration.OnError = [this](int code) { cConfiguration_OnError(code); };
    if (cConfiguration.LoadConfiguration() != 0)
        return;
    DeviceSetupList &list = m_setup->SetupList;
    // 0 means not found, which works because entries count from 1.
    int k = 0;
    for (int i = 1; i <= list.N(); ++i)
        if (list[i].SourcePath == path)
            k = i;
    // Opening a file that is already listed replaces its entry instead of adding a second one. A
    // new entry is added to list and widget together, to keep their rows in step.
    if (k == 0) {
        k = list.Append(m_setup->SetupTransfer);
        AddStoredSetup(m_setup->SetupTransfer.SetupName);
    } else {
        list[k] = m_setup->SetupTransfer;
    }
    ShowSetup(k);
}

// Writes the shown entry to a file the user chooses and then enters the saved record in the list,
// replacing the entry that has the same path if there is one.
void SetupPage::SaveSetup() {
    DeviceSetupList &list = m_setup->SetupList;
    const int n = m_setup->ShownSetup;
    if (n < 1 || n > list.N() || !m_ctx.prompts)
        return;
    // The device's own setup is saved as the meter holds it, or not at all: until the meter has reported it, entry 1
    // holds no values of this meter. The rule that holds Apply back until then decides it.
    if (n == 1 && !SetupCells->Meter().OwnSetup) {
        m_ctx.WriteLog(LogTime() + QStringLiteral(": frmFieldbench.SaveSetup: The device has not reported its setup"));
        m_ports.DisplayErrorMessage(QStringLiteral("The device has not reported its setup yet: nothing was saved."));
        return;
    }
    // Taken before the dialog, which runs the event loop: meanwhile the meter may go (and entry 1 be cleared) or a
    // transfer drop the shown copy.
    DeviceSetupRecord record = list[n];
    QString name;
    QString folder;
    // "M214" in SourcePath marks a setup that came from the device and has no file, so a dated
    // name in the configuration folder is proposed. Other entries propose their own file.
    if (record.SourcePath == QLatin1String("M214")) {
        name = QStringLiteral("Configuration ") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
               QStringLiteral(".xml");
        folder = m_setup->ConfigurationFolder();
    } else {
        name = FileTitle(record.SourcePath);
        folder = QFileInfo(record.SourcePath).absolutePath();
    }
    QString path = name;
    if (!m_ctx.prompts->ShowSaveFileDialog(m_window, QStringLiteral("Save configuration as"), path,
                                           m_ctx.UserPath(folder), ConfigurationFilter()))
        return;
    // The test ignores case, so "A.XML" stays as it is, while "night" becomes "night.xml" and
    // "a.txt" becomes "a.txt.xml".
    if (!path.toLower().endsWith(QLatin1String(".xml")))
        path += QStringLiteral(".xml");
    // Brought into the same form as in OpenSetup, as the search below compares paths as plain
    // text.
    path = ReachablePath(path, m_ctx.TempFolder);
    int k = 0;
    // Searching downwards leaves k at the first match; 0 means that the file is not in the list
    // yet.
    for (int i = list.N(); i >= 1; --i)
        if (list[i].SourcePath == path)
            k = i;
    // The record is written first; the list changes only once the file is there. It is the shown entry, which
    // keeps the codes of the cells the meter at hand does not take.
    record.FromDevice = k ? list[k].FromDevice : qint16(0);
    record.LiveValueMask = 0x7FFFFFFF;
    record.PrintCode[28] = 0;
    record.SourcePath = path;
    // The entry is named after its file, whatever name it had before: "night.xml" gives "night".
    record.SetupName = RemoveFileExtension(FileTitle(m_ctx.UserPath(path)));
    // cXMLConfiguration works on the record it is given by reference, so the copy has to be in
    // place before saving.
    m_setup->SetupTransfer = record;
    cXMLConfiguration cConfiguration(m_ctx, m_setup->SetupTransfer);
    if (cConfiguration.SaveConfiguration() != 0) {
        m_ports.DisplayErrorMessage(QStringLiteral("Error during save ") + m_ctx.UserPath(path) +
                                    QStringLiteral("!\n") + cConfiguration.SaveFailure);
        return;
    }
    // Cleared after the file has been written, so a failed save does not lose the mark.
    record.Changed = 0;
    if (k == 0) {
        k = list.Append(record);
        AddStoredSetup(record.SetupName);
    } else {
        list[k] = record;
        // Also removes the "(changed)" suffix that ucbStoredSetups_Change may have added.
        if (QListWidgetItem *item = m_table->lstStoredSetups->item(k - 1))
            item->setText(record.SetupName);
    }
    ShowSetupName(k);
}

// Connects the cells with the pop-up list, the editor and the transfer job. Called at the end of
// buildTable, when the widgets and SetupCells exist.
void SetupPage::buildEditing() {
    SetupTableWidgets &t = *m_table;
    m_cellList = new SetupPopupList(m_window);
    m_cellList->setObjectName(QStringLiteral("lstSetupCell"));
    // SetupEdit is created further down; that is fine, because the lambda holds this and looks the
    // pointer up when a row is applied.
    m_cellList->Applied = [this](int row) { SetupEdit->Apply(m_openCell, row); };
    // Runs however the list was closed, so the cell does not stay marked as selected.
    m_cellList->Closed = [this] {
        SetupCells->Select(std::nullopt);
        ShowSetupTableCells();
    };
    // Covers exactly the cells buildTable created, including the single storage cell 30 after the
    // loop.
    for (int v = 1; v <= 28; ++v) {
        wireCell(t.lblDisplaySetting[size_t(v)], {CellFamily::Display, v});
        if (v <= 27) {
            wireCell(t.lblStorageSetting[size_t(v)], {CellFamily::Storage, v});
            wireCell(t.lblPrintSetting[size_t(v)], {CellFamily::Print, v});
        }
    }
    wireCell(t.lblStorageSetting[30], {CellFamily::Storage, 30});
    wireCell(t.lblLAEWeighting, {CellFamily::LAEWeighting, 0});
    for (int k = 1; k <= 3; ++k) {
        wireCell(t.lblPeakLevelSetting[size_t(k)], {CellFamily::PeakLevel, k});
        wireCell(t.lblLAFnPercentSetting[size_t(k)], {CellFamily::LAFnPercent, k});
    }
    wireCell(t.lblOctaveMode, {CellFamily::OctaveMode, 0});
    wireCell(t.lblOctaveDisplayWeighting, {CellFamily::OctaveDisplayWeighting, 0});
    wireCell(t.lblOctaveStorageWeighting, {CellFamily::OctaveStorageWeighting, 0});
    wireCell(t.lblMeasurementSynchronisation, {CellFamily::Synchronisation, 0});

    // Holds on to SetupCells by reference, so it has to be created after it.
    SetupEdit = std::make_unique<SetupEditor>(*m_setup, *SetupCells, m_tables, m_records.DeviceState);
    SetupEdit->StartHighlight = [this](bool storage) { m_ports.StartHighlight(storage); };
    // The answer comes later through done, not as a return value: the dialog is shown, this
    // function returns, and the edit continues when the dialog is destroyed.
    SetupEdit->AskFreeValue = [this](const FreeValueRequest &r, std::function<void(bool, double)> done) {
        NumericInputRequest request;
        request.Minimum = r.Minimum;
        request.Maximum = r.Maximum;
        request.Value = r.Value;
        request.Format = QStringLiteral("0");
        request.Description = r.Description;
        frmInput *dialog = frmInput::Show(m_ctx, request, m_window->frameGeometry().center());
        // done is called even without a dialog, so that the editor learns that no value will come.
        if (!dialog) {
            done(false, 0);
            return;
        }
        // The edit goes on when the dialog has gone.
        connect(dialog, &QObject::destroyed, this, [this, done] {
            // The result is read from the context, because the dialog itself is already being
            // destroyed; 1 in InputResult means that the value is to be taken.
            done(m_ctx.InputResult == 1, m_ctx.InputValue);
            // The edit finishes outside any of the page's own handlers, so the table has to be
            // drawn from here.
            ShowSetupTableCells();
        });
    };

    SetupTransfer = std::make_unique<SetupTransferJob>(*m_setup, *SetupCells, m_records.DeviceState);
    SetupTransfer->Send = [this](const QString &command) { m_ports.SendCommand(command); };
    SetupTransfer->TickMs = [this] { return m_ports.JobTickMs(); };
    SetupTransfer->SetTransferActive = [this](bool on) { m_ports.SetTransferActive(on); };
    SetupTransfer->TakeAcknowledges = [this] { return m_ports.TakeSetupAcknowledges(); };
    // LinkOpen is an optional port: when it is not set, the link counts as open.
    SetupTransfer->LinkOpen = [this] { return !m_ports.LinkOpen || m_ports.LinkOpen(); };
    SetupTransfer->WriteLog = [this](const QString &line) { m_ctx.WriteLog(line); };
    SetupTransfer->ShowError = [this](const QString &message) { m_ports.DisplayErrorMessage(message); };
    // Entry 1 holds what the meter confirmed: the table is drawn from it. Removing the current row must not show
    // its neighbour.
    SetupTransfer->CopyDropped = [this](int j) {
        QListWidget *list = m_table->lstStoredSetups;
        const bool filling = m_setup->FillingSetupTable;
        m_setup->FillingSetupTable = true;
        // takeItem hands the item over to the caller, hence the delete. j counts from 1 like the
        // setup list.
        delete list->takeItem(j - 1);
        // Restored before ShowSetup, so only the removal itself is guarded.
        m_setup->FillingSetupTable = filling;
        ShowSetup(1);
    };
    SetupTransfer->OwnSetupChanged = [this] { ShowStorageSetup(); };
    // The session draws the table anew and asks the meter for the part no longer known.
    SetupTransfer->OutcomeUnknown = [this](SetupReply reply) { ForgetSetupReply(m_records.DeviceState, reply); };
    // The flag passed in is not needed, as setApplyEnabled asks the job itself. The remembered
    // wish brings Apply back after the wait if it was enabled before.
    SetupTransfer->WaitingChanged = [this](bool) { setApplyEnabled(m_applyEnabled); };
    // A press starts a job only if the transfer accepts it; a refused press adds nothing to the
    // queue.
    connect(m_controls.ApplySetup, &QPushButton::clicked, this, [this] {
        if (SetupTransfer->TakePress())
            m_ports.AddJob(25, 0);
    });
}
