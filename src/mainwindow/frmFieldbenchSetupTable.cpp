#include "mainwindow/frmFieldbenchSetupTable.h"
#include "mainwindow/frmFieldbench.h"

#include "displays/LiveValueBoard.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/FileInfoPanel.h"
#include "mainwindow/frmFieldbenchSettings.h"
#include "platform/TextFit.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

// The Setup tab's table: its controls are built once for every row and column; the layout of the connected
// variant places and shows them, and the setup logic's cells say what they show.

namespace {

int tp(int twips) {
    return TwipsToPixels(twips);
}

constexpr int CellH = 255;
constexpr quint32 LightRed = 0xC0C0FF;

const char *const ColumnNames[] = {"PanelMeasurementValues", "PanelDisplaySetup_M214", "PanelDisplaySetup_M2144",
                                   "PanelStorageSetup",      "PanelPrintSetup",        "PanelSetupOptions"};
const char *const ColumnCaptions[] = {"Value", "Display", "Display / Monitor", "Storage", "Printer", "Options"};

QString indexed(const char *name, int i) {
    return QString::fromLatin1(name) + QLatin1Char('_') + QString::number(i);
}

} // namespace

QListWidget *frmFieldbench::StoredSetupsList() const {
    return m_setupTable->lstStoredSetups;
}

void frmFieldbench::buildSetupTable() {
    m_setupTable = std::make_unique<SetupTableWidgets>();
    SetupTableWidgets &t = *m_setupTable;
    const SetupColumns design = DesignSetupColumns();
    for (size_t c = 0; c < design.size(); ++c) {
        auto *panel = new QWidget(PanelSetupTable_Body);
        panel->setObjectName(QString::fromLatin1(ColumnNames[c]));
        panel->setGeometry(tp(design[c].Left), 0, tp(design[c].Width), tp(2000));
        panel->setVisible(design[c].Visible);
        t.Column[c] = panel;
        auto *header = new QLabel(QString::fromLatin1(ColumnCaptions[c]), PanelSetupTable_Header);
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

    auto cell = [this](QWidget *parent, const QString &name, int left, int width) {
        auto *c = new LabelDeviceSettings(parent);
        c->setObjectName(name);
        c->setGeometry(tp(left), 0, tp(width), tp(CellH));
        c->hide();
        return c;
    };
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
        connect(box, &QCheckBox::clicked, this, [this, v] { displayBoxClicked(v, false); });
        t.chkEnableKernoDisplay[size_t(v)] = box;
        t.lblDisplaySetting[size_t(v)] = cell(m2144, indexed("lblDisplaySetting", v), 1080, 1215);
        if (v <= 27) {
            auto *location = new ::chkDisplayLocation(m2144);
            location->setObjectName(indexed("chkDisplayLocation", v));
            location->move(tp(120), -tp(30));
            location->hide();
            connect(location, &::chkDisplayLocation::Click, this, [this, v] { displayBoxClicked(v, true); });
            t.chkDisplayLocation[size_t(v)] = location;
            t.lblStorageSetting[size_t(v)] = cell(storage, indexed("lblStorageSetting", v), 110, 1215);
            t.lblPrintSetting[size_t(v)] = cell(print, indexed("lblPrintSetting", v), 115, 1215);
        }
    }
    t.lblStorageSetting[30] = cell(storage, indexed("lblStorageSetting", 30), 110, 1215);
    for (const SetupTableRow &r : SetupTableRowOrder)
        t.lblMeasurementValue[size_t(r.Value)]->setText(QString::fromLatin1(r.Caption));
    t.lblMeasurementValue[28]->setText(QStringLiteral("Spectrum :"));
    t.lblLAEWeighting = cell(options, QStringLiteral("lblLAEWeighting"), 120, 1455);
    for (int k = 1; k <= 3; ++k) {
        t.lblPeakLevelSetting[size_t(k)] = cell(options, indexed("lblPeakLevelSetting", k), 120, 1455);
        t.lblLAFnPercentSetting[size_t(k)] = cell(options, indexed("lblLAFnPercentSetting", k), 120, 1455);
    }
    t.lblOctaveMode = cell(options, QStringLiteral("lblOctaveMode"), 120, 1455);
    t.lblOctaveDisplayWeighting = cell(m2144, QStringLiteral("lblOctaveDisplayWeighting"), 1080, 1215);
    t.lblOctaveStorageWeighting = cell(storage, QStringLiteral("lblOctaveStorageWeighting"), 110, 1215);
    t.lblMeasurementSynchronisation = cell(storage, QStringLiteral("lblMeasurementSynchronisation"), 110, 1215);
    t.lblSynchronisation = new QLabel(QStringLiteral("Synchronisation:"), storage);
    t.lblSynchronisation->setObjectName(QStringLiteral("lblSynchronisation"));
    t.lblSynchronisation->setGeometry(tp(110), 0, tp(1300), tp(CellH));
    t.lblSynchronisation->setFont(FontToFit(t.lblSynchronisation->font(), t.lblSynchronisation->text(), tp(1300)));
    for (QWidget *column : t.Column)
        for (int i = 0; i < 2; ++i) {
            auto *line = new QFrame(column);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->hide();
            t.SpectrumLines.push_back(line);
        }

    t.lstStoredSetups = new QListWidget(this);
    t.lstStoredSetups->setObjectName(QStringLiteral("lstStoredSetups"));
    t.lstStoredSetups->setMouseTracking(true);
    t.lstStoredSetups->hide();
    t.lstStoredSetups->installEventFilter(this);
    t.lstStoredSetups->viewport()->installEventFilter(this);
    // Keys move the choice, and each entry they reach is shown.
    connect(t.lstStoredSetups, &QListWidget::currentRowChanged, this, [this](int) { lstStoredSetups_Click(); });

    SetupCells = std::make_unique<SetupTable>(*Setup, Tables, m_records.DeviceState);
    SetupCells->DecimalMark = m_ctx.Regional.DecimalSeparator;
    SetupCells->ShowSetupName = [this](int n) { ShowSetupName(n); };
    SetupCells->SelectStoredSetupRow = [this](int row) { SetStoredSetupsListIndex(row); };
    SetupCells->ShowMemoryUsage = [this](const std::optional<QString> &text) {
        if (text)
            if (QLabel *panel = StatusPanel(StatusBarPanel::DynamicInfo))
                panel->setText(*text);
    };
    buildSetupEditing();
    connect(ucbStoredSetups, &UserComboBox::ButtonClick, this, [this] { ucbStoredSetups_ButtonClick(); });
    connect(ucbStoredSetups, &UserComboBox::MouseDown, this, [this] {
        if (m_setupTable->lstStoredSetups->isVisible())
            m_setupTable->StoredSetupsListTag = true;
    });
    connect(ucbStoredSetups, &UserComboBox::Change, this, [this] { ucbStoredSetups_Change(); });
}

void frmFieldbench::SetupUserInterface(int deviceType) {
    const DeviceStateRecord &state = m_records.DeviceState;
    SetupLayout = LayoutSetupTable(deviceType, state.DeviceType, state.FirmwareVersion[1], SetupLayout.Columns);
    applySetupLayout();
    PanelSetup_Resize();
}

void frmFieldbench::applySetupLayout() {
    SetupTableWidgets &t = *m_setupTable;
    const SetupTableLayout &l = SetupLayout;
    if (l.VariantKnown) {
        for (size_t c = 0; c < l.Columns.size(); ++c) {
            const SetupColumnPlace &p = l.Columns[c];
            t.Column[c]->setVisible(p.Visible);
            t.Header[c]->setVisible(p.Visible);
            t.Column[c]->move(tp(p.Left), 0);
            t.Column[c]->resize(tp(p.Width), t.Column[c]->height());
            t.Header[c]->setGeometry(tp(p.Left), 0, tp(p.Width), tp(400));
        }
        // The info tab's serial-number rows and the service panel's boxes that only the factory fills.
        if (lblSerialNumberAmplifier_Value)
            if (auto *form = qobject_cast<QFormLayout *>(lblSerialNumberAmplifier_Value->parentWidget()->layout())) {
                form->setRowVisible(lblSerialNumberAmplifier_Value, l.SerialNumberRowsVisible);
                form->setRowVisible(lblSerialNumberMicrophone_Value, l.SerialNumberRowsVisible);
            }
        for (QWidget *w :
             {static_cast<QWidget *>(txtSerialNumber_Amplifier), static_cast<QWidget *>(txtSerialNumber_Microphone),
              static_cast<QWidget *>(cbFrequencyCorrection)})
            if (w)
                w->setEnabled(false);
    }

    auto place = [](QWidget *w, int top, bool shown) {
        if (shown)
            w->move(w->x(), tp(top));
        w->setVisible(shown);
    };
    for (int v = 1; v <= 27; ++v) {
        const int top = l.RowTop[size_t(v)];
        const bool shown = top >= 0;
        place(t.lblMeasurementValue[size_t(v)], top + 10, shown);
        place(t.chkEnableKernoDisplay[size_t(v)], top, shown);
        place(t.chkDisplayLocation[size_t(v)], top - 30, shown);
        place(t.lblDisplaySetting[size_t(v)], top, shown);
        place(t.lblStorageSetting[size_t(v)], top, shown);
        place(t.lblPrintSetting[size_t(v)], top, shown);
    }

    // The live-value rows follow the same order; "Time" is in every known variant.
    std::vector<int> order;
    for (const SetupTableRow &r : SetupTableRowOrder)
        order.push_back(r.Value);
    if (PanelLiveValues)
        PanelLiveValues->LayoutRows(order, l.VariantKnown ? l.VariantValueMask | 1 : 0);
    // The file-information rows, top to bottom; the CRC row by the connected device.
    if (FileInfoPanel *info = FileInfo()) {
        QList<int> fileRows;
        for (int n = 0; n <= 30; ++n)
            if (l.FileInfoTop[size_t(n)] >= 0)
                fileRows << n;
        std::sort(fileRows.begin(), fileRows.end(),
                  [&l](int a, int b) { return l.FileInfoTop[size_t(a)] < l.FileInfoTop[size_t(b)]; });
        info->LayoutRows(fileRows, l.CrcVisible);
    }

    for (const Command c :
         {Command::DownloadSelectedMeasurements, Command::DeleteSelectedMeasurements, Command::DeleteAllMeasurements})
        if (QAction *a = CommandItem(c))
            a->setVisible(l.StorageCommandsVisible);
    if (QAction *a = CommandItem(Command::ResetStorageFileID))
        a->setVisible(l.ResetIdVisible);

    // The spectrum row.
    const bool spectrum = l.Spectrum != SpectrumRowKind::None;
    for (size_t i = 0; i < t.SpectrumLines.size(); ++i) {
        QFrame *line = t.SpectrumLines[i];
        line->setGeometry(0, tp(i % 2 == 0 ? l.SpectrumUpperLinesTop : l.SpectrumLowerLinesTop),
                          line->parentWidget()->width(), 1);
        line->setVisible(spectrum);
    }
    place(t.lblMeasurementValue[28], l.SpectrumTop + 10, spectrum);
    place(t.lblDisplaySetting[28], l.SpectrumTop, spectrum);
    place(t.lblStorageSetting[30], l.SpectrumTop, spectrum);
    place(t.lblOctaveMode, l.SpectrumTop, l.Spectrum == SpectrumRowKind::OctaveMode);
    place(t.chkEnableKernoDisplay[28], l.SpectrumTop, l.Spectrum == SpectrumRowKind::DisplayCheckBox);
    place(t.lblOctaveDisplayWeighting, l.SpectrumWeightingTop, spectrum);
    place(t.lblOctaveStorageWeighting, l.SpectrumWeightingTop, spectrum);
    place(t.lblSynchronisation, l.SynchronisationLabelTop, true);
    place(t.lblMeasurementSynchronisation, l.SynchronisationCellTop, true);

    place(t.lblLAEWeighting, l.LAEWeightingTop, l.LAEWeightingTop >= 0);
    for (int k = 1; k <= 3; ++k) {
        place(t.lblPeakLevelSetting[size_t(k)], l.PeakLevelTop[size_t(k)], l.PeakLevelTop[size_t(k)] >= 0);
        place(t.lblLAFnPercentSetting[size_t(k)], l.LAFnPercentTop[size_t(k)], l.LAFnPercentTop[size_t(k)] >= 0);
    }

    for (const auto &[entry, mask] : l.StorageMaskRewrites)
        Tables.StorageIntervalMask[size_t(entry)] = mask;
    if (QLabel *printer = StatusPanel(StatusBarPanel::PrinterState))
        printer->setVisible(l.PrinterPanelVisible);
    SetupTableContentHeight = l.SetupTableHeight;
}

void frmFieldbench::ShowSetupTableCells() {
    if (!m_setupTable || !SetupCells)
        return;
    SetupTableWidgets &t = *m_setupTable;
    const SetupTableCells &c = SetupCells->Cells;
    const QColor window = palette().color(QPalette::Base);
    auto show = [&](LabelDeviceSettings *w, const SetupCell &cell) {
        w->SetCaption(cell.Caption);
        w->Value = cell.Value;
        w->Valid = cell.Valid;
        w->setEnabled(cell.Enabled);
        w->SetSelected(cell.Selected ? -1 : 0);
        w->SetBackColor(cell.Highlight ? ColorOfBgr(LightRed) : window);
    };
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

void frmFieldbench::displayBoxClicked(int v, bool location) {
    SetupTableCells &c = SetupCells->Cells;
    // The box has changed its own state already; the cells follow it before the edit is taken.
    if (location)
        c.Location[size_t(v)].Value = m_setupTable->chkDisplayLocation[size_t(v)]->Value();
    else
        c.KernoDisplay[size_t(v)].Checked = m_setupTable->chkEnableKernoDisplay[size_t(v)]->isChecked();
    if (m_records.DeviceState.ConnectState != 0 && !Setup->FillingSetupTable)
        Setup->SetupChanged();
    ShowSetupTableCells();
}

// --- What the setup logic and the session ask of the window

void frmFieldbench::ClearStoredSetups() {
    m_setupTable->lstStoredSetups->clear();
}

void frmFieldbench::AddStoredSetup(const QString &caption) {
    m_setupTable->lstStoredSetups->addItem(caption);
}

void frmFieldbench::SetStoredSetupsListIndex(int index) {
    QListWidget *list = m_setupTable->lstStoredSetups;
    if (index >= 0 && index < list->count())
        list->setCurrentRow(index);
}

void frmFieldbench::ShowSetup(int n) {
    SetupCells->ShowSetup(n);
    ShowSetupTableCells();
}

void frmFieldbench::ShowSetupName(int n) {
    if (n < 1 || n > Setup->SetupList.N())
        return;
    const DeviceSetupRecord &r = Setup->SetupList[n];
    if (r.SetupName != ucbStoredSetups->Text()) {
        const bool filling = Setup->FillingSetupTable;
        Setup->FillingSetupTable = true;
        ucbStoredSetups->SetText(r.SetupName);
        ucbStoredSetups->SetSelStart(int(r.SetupName.size()));
        Setup->FillingSetupTable = filling;
    }
    ucbStoredSetups->SetInfoImageVisible(r.Changed != 0);
}

void frmFieldbench::StoreSetup(int n) {
    SetupCells->StoreSetup(n);
}

void frmFieldbench::EnableSetupCommands() {
    cmdSaveSetup->setEnabled(true);
    cmdApplySetup->setEnabled(true);
}

void frmFieldbench::ShowDisplaySetup() {
    SetupCells->ShowDisplaySetup();
    ShowSetupTableCells();
}

void frmFieldbench::ShowSetupOptions() {
    SetupCells->ShowSetupOptions();
    ShowSetupTableCells();
}

void frmFieldbench::ShowPrintSetup() {
    SetupCells->ShowPrintSetup();
    ShowSetupTableCells();
}

void frmFieldbench::ShowStorageSetup() {
    SetupCells->ShowStorageSetup();
    ShowSetupTableCells();
}

void frmFieldbench::SetStorageIntervalMask(int entry, qint32 mask) {
    if (entry >= 0 && size_t(entry) < Tables.StorageIntervalMask.size())
        Tables.StorageIntervalMask[size_t(entry)] = mask;
}

void frmFieldbench::DisplayMemoryUsage() {
    SetupCells->DisplayMemoryUsage();
}

// --- The stored-setup selector

void frmFieldbench::ucbStoredSetups_ButtonClick() {
    QListWidget *list = m_setupTable->lstStoredSetups;
    if (list->isVisible()) {
        list->hide();
        return;
    }
    const QPoint at = ucbStoredSetups->mapTo(this, QPoint(0, ucbStoredSetups->height()));
    list->clear();
    for (int i = 1; i <= Setup->SetupList.N(); ++i) {
        const DeviceSetupRecord &r = Setup->SetupList[i];
        list->addItem(r.Changed ? r.SetupName + QStringLiteral("  (changed)") : r.SetupName);
    }
    // Not filling: the choice of the shown entry runs once, which keeps the table's edits in a changed entry.
    {
        const QSignalBlocker block(list);
        list->setCurrentRow(Setup->ShownSetup - 1);
    }
    lstStoredSetups_Click();
    int height = tp((list->count() + 1) * 200 + 40);
    const int top = at.y() + tp(60);
    const int limit = this->height() - tp(WindowBottomReserve) + tp(600);
    if (top + height > limit)
        height = std::max(tp(240), limit - top);
    list->setGeometry(at.x() + tp(60), top, ucbStoredSetups->width(), height);
    list->show();
    list->raise();
    list->setFocus();
}

void frmFieldbench::HideStoredSetupsList() {
    m_setupTable->lstStoredSetups->hide();
}

void frmFieldbench::lstStoredSetups_Click() {
    if (Setup->FillingSetupTable)
        return;
    const int shown = Setup->ShownSetup;
    if (shown >= 1 && shown <= Setup->SetupList.N() && Setup->SetupList[shown].Changed != 0)
        StoreSetup(shown);
    const int m = m_setupTable->lstStoredSetups->currentRow() + 1;
    if (m < 1 || m > Setup->SetupList.N())
        return;
    ShowSetup(m);
    cmdApplySetup->setEnabled(m != 1);
}

void frmFieldbench::ucbStoredSetups_Change() {
    if (Setup->FillingSetupTable)
        return;
    const QString text = ucbStoredSetups->Text();
    Setup->SetupChanged();
    const int n = Setup->ShownSetup;
    if (n < 1 || n > Setup->SetupList.N())
        return;
    Setup->SetupList[n].SetupName = text;
    ShowSetupName(n);
    if (QListWidgetItem *item = m_setupTable->lstStoredSetups->item(n - 1))
        item->setText(text + QStringLiteral("  (changed)"));
}

bool frmFieldbench::storedSetupsListEvent(QObject *watched, QEvent *event) {
    if (!m_setupTable)
        return false;
    QListWidget *list = m_setupTable->lstStoredSetups;
    if (watched != list && watched != list->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        // The item under the pointer is highlighted, not chosen.
        const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
        const int row = list->row(list->itemAt(watched == list ? list->viewport()->mapFrom(list, p) : p));
        if (row >= 0 && row < list->count()) {
            const bool filling = Setup->FillingSetupTable;
            Setup->FillingSetupTable = true;
            list->setCurrentRow(row);
            Setup->FillingSetupTable = filling;
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
        const int row = list->row(list->itemAt(watched == list ? list->viewport()->mapFrom(list, p) : p));
        if (row >= 0) {
            const QSignalBlocker block(list);
            list->setCurrentRow(row);
        }
        lstStoredSetups_Click();
        list->hide();
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            HideStoredSetupsList();
            return true;
        }
        return false;
    }
    case QEvent::FocusOut:
        if (watched == list) {
            if (!m_setupTable->StoredSetupsListTag)
                list->hide();
            m_setupTable->StoredSetupsListTag = false;
        }
        return false;
    default:
        return false;
    }
}
