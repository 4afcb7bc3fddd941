/*
 * Turns the engine's export settings and one stored measurement into what an export settings
 * dialog displays. Measurement copies the record, works out which values it offers and names them;
 * UpdateDataExportSettings then copies the engine's settings into WorkingSettings, filtered by
 * that offer, so it needs Measurement to have run first. SelectTab sets the tab kind and file
 * number, on which the show functions, currentFile and EnableExportTarget depend, and fills Panel
 * and the two value lists from WorkingSettings. Edits go to these working copies; the engine's own
 * settings are read here and not written.
 */
#include "exportui/ExportSettingsController.h"

#include "core/Helpers.h"
#include "export/DataExport.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/TimeTexts.h"

#include <cmath>

namespace {

// Indexed by file value id, so an entry must keep its position. The constructor copies each number
// into FileValueInfo, from where it reaches the list items as Kind.
constexpr int FileValueKinds[ExportSettingsController::FileValueCount] = {2, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1,
                                                                          1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                                                          3, 3, 3, 3, 4, 4, 4, 5, 6, 7, 3, 3, 3};
// The same for the result list, indexed by column id. These ids are numbered separately from the
// file value ids, so the two tables cannot share entries.
constexpr int ResultListKinds[ExportSettingsController::ResultListValueCount] = {
    8, 2, 2, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 6, 2};

// Flags are written as -1 or 0, but the show functions test for != 0, so a stored 1 also reads as
// on and becomes -1 once EnableExportTarget writes it back.
qint16 exportDlgFlag(bool on) {
    return on ? -1 : 0;
}

} // namespace

// The order in which the value ids are listed, independent of their numbering: id 18 comes sixth,
// right after 4. Ids 30 and 31 are absent, so they get no row, and a stored entry with such an id
// is not displayed either.
const std::array<qint16, 39> ExportSettingsController::FileValueOrder = {
    0,  1,  2,  3,  4,  18, 5,  6,  19, 20, 21, 22, 26, 7,  29, 8,  23, 24, 9, 25,
    10, 11, 27, 28, 12, 13, 14, 15, 16, 17, 32, 33, 34, 35, 36, 37, 38, 39, 40};
// A permutation of the ids 0 to 31, so each column has one place in the list; id 31 stands fourth,
// between 2 and 3. An id left out would vanish from the list even when the measurement offers it.
const std::array<qint16, 32> ExportSettingsController::ResultListValueOrder = {
    0, 1, 2, 31, 3,  16, 4,  17, 18, 19, 22, 5,  25, 6,  20, 21,
    7, 8, 9, 23, 24, 10, 11, 12, 13, 14, 15, 26, 27, 28, 29, 30};

// Prepares the parts that do not depend on a measurement. The engine is held by reference and must
// outlive the controller, while the environment's callbacks are moved in. Several of them are
// tested before use and may stay unset.
ExportSettingsController::ExportSettingsController(DataExport &engine, ExportSettingsEnvironment env)
    : m_engine(engine), m_env(std::move(env)) {
    const ExportValueTables &t = m_engine.ValueTables;
    // Names and sources come from the engine's tables. The interval code stays 0 until Measurement
    // fills it from the offer, and some names are replaced there as well.
    for (int i = 0; i < FileValueCount; ++i)
        FileValueInfo[i] = {qint16(FileValueKinds[i]), t.FileValueName(i), qint16(t.FileValueSource(i)), 0};
    for (int i = 0; i < ResultListValueCount; ++i)
        ResultListValueInfo[i] = {qint16(ResultListKinds[i]), t.ResultListColumnName(i),
                                  qint16(t.ResultListColumnSource(i)), 0};
    Panel.ModeItems = {{QStringLiteral("csv"), QStringLiteral("CSV-File"), 6},
                       {QStringLiteral("xml"), QStringLiteral("XML-Spreadsheet (Excel)"), 7}};
    Panel.ModeIndex = 0;

    // These templates supply the defaults of newExportFile. They hold fixed values until
    // UpdateDataExportSettings overwrites them with files of the stored settings.
    XmlFileTemplate = ExportFileSettings{};
    CsvFileTemplate = ExportFileSettings{};
    XmlFileTemplate.SpreadSheetTitle = QStringLiteral("ExcelFile.xml");
    for (ExportFileSettings *t2 : {&XmlFileTemplate, &CsvFileTemplate})
        t2->FileNameAdditions = {0, -1, 0};

    // The designed tabs, until the settings rebuild them.
    Tabs = {{QStringLiteral("1;0"), QStringLiteral("Additional Information"), 2, 0},
            {QStringLiteral("2;0"), QStringLiteral("ORMEL-Revisor"), 3, 0},
            {QStringLiteral("3;0"), QStringLiteral("Result"), 1, 0},
            {QStringLiteral("4;0"), QStringLiteral("Result List"), 1, 0},
            {QStringLiteral("5;1"), QStringLiteral("File1"), 1, 1}};
    // Element 0 is -1 from here until Form_Unload sets it to 0.
    m_engine.ExportSettingsDialogState = {-1, 0};
}

int ExportSettingsController::IntervalColumn() const {
    return Offer.IntervalColumn;
}

// A negative stored duration counts as 0, so StartTimePreset cannot land after the file's creation
// time.
qint32 ExportSettingsController::DurationSeconds() const {
    return qMax<qint32>(0, MeasurementRecord.ResultValues.Time.Seconds);
}

// Proposes a start for a measurement without one, taking the file's creation as the end of the
// measurement: created at 10:10:00 with a duration of 600 s gives 10:00:00. Without a valid
// creation date, the current time takes its place.
QDateTime ExportSettingsController::StartTimePreset() const {
    QDateTime created;
    if (m_env.MeasurementFileName)
        created = GetFileCreationDate(m_engine.Context().fileSystem, m_env.MeasurementFileName(MeasurementIndex));
    if (!created.isValid())
        created = m_env.Now ? m_env.Now() : QDateTime::currentDateTime();
    return created.addSecs(-qint64(DurationSeconds()));
}

// Switches the dialog to another measurement. The record is a copy, so the operator and start time
// set later do not reach the engine's storage list from here. An index outside the list gives an
// empty record instead of failing.
void ExportSettingsController::Measurement(int index) {
    MeasurementIndex = index;
    const StorageFileList &files = m_engine.Records().Storage.StorageFiles;
    MeasurementRecord = index >= 0 && size_t(index) < files.size() ? files[size_t(index)] : StorageFileRecord{};
    StorageFileRecord &r = MeasurementRecord;

    // A value this measurement does not store but another one of the request does is offered too.
    WorkingSettings.SelectedStorageChannels = m_engine.DataExportSettings.SelectedStorageChannels;
    // The names, both value lists and the filtering in UpdateDataExportSettings rest on this
    // offer, so it has to be renewed before any of them.
    Offer = MeasurementExportOffer(m_engine.ValueTables, r, &WorkingSettings.SelectedStorageChannels);
    for (int i = 0; i < FileValueCount; ++i)
        FileValueInfo[size_t(i)].IntervalCode = Offer.FileValueCodes[size_t(i)];
    for (int i = 0; i < ResultListValueCount; ++i)
        ResultListValueInfo[size_t(i)].IntervalCode = Offer.ResultListCodes[size_t(i)];

    // The name follows the interval code just copied from the offer: code 7 reads LAFT, any other
    // LAFTeq. It is set on both branches because an earlier measurement may have left the other
    // name.
    ExportValueInfo &lafteq = FileValueInfo[FileValueId::LAFTeq];
    lafteq.Name = lafteq.IntervalCode == 7 ? QStringLiteral("LAFT") : QStringLiteral("LAFTeq");
    FileValueInfo[FileValueId::LAE].Name =
        r.LAEWeighting == 1 ? QStringLiteral("LAE (8h)") : QStringLiteral("LAE (1s)");
    // The three ids of each group are consecutive, which the + k relies on. A threshold of 135
    // gives "Lcpeak >135"; percentages are padded to two digits, so 5 gives "LAF05" and 95 gives
    // "LAF95".
    for (int k = 0; k < 3; ++k) {
        FileValueInfo[FileValueId::LCpeakAbove1 + k].Name =
            QStringLiteral("Lcpeak >") + QString::number(r.PeakThreshold[size_t(k)]);
        FileValueInfo[FileValueId::LAFn1 + k].Name =
            QStringLiteral("LAF") + QStringLiteral("%1").arg(r.LAFnPercent[size_t(k)], 2, 10, QLatin1Char('0'));
    }
    // The letters must stand in the order of the ids that begin at SpectrumZ. For third octaves, "
    // *" marks the weightings other than the record's own: with SpectrumWeighting 1 the names are
    // "1/3 Octave Z *", "1/3 Octave A" and "1/3 Octave C *". Octave names carry no mark.
    static const char Weightings[] = {'Z', 'A', 'C'};
    for (int w = 0; w < 3; ++w) {
        QString name;
        if (r.ThirdOctaveSpectrum != 0) {
            name = QStringLiteral("1/3 Octave ") + QLatin1Char(Weightings[w]);
            if (w != r.SpectrumWeighting)
                name += QStringLiteral(" *");
        } else {
            name = QStringLiteral("Octave ") + QLatin1Char(Weightings[w]);
        }
        FileValueInfo[FileValueId::SpectrumZ + w].Name = name;
    }
    // The result list has its own ids for the same quantities. Copying the finished names keeps
    // both lists worded alike, so this must follow the naming above.
    ResultListValueInfo[ResultListColumnId::LAE].Name = FileValueInfo[FileValueId::LAE].Name;
    for (int k = 0; k < 3; ++k) {
        ResultListValueInfo[ResultListColumnId::LCpeakAbove1 + k].Name =
            FileValueInfo[FileValueId::LCpeakAbove1 + k].Name;
        ResultListValueInfo[ResultListColumnId::LAFn1 + k].Name = FileValueInfo[FileValueId::LAFn1 + k].Name;
        ResultListValueInfo[ResultListColumnId::SpectrumZ + k].Name = FileValueInfo[FileValueId::SpectrumZ + k].Name;
    }

    // Looked up by key instead of position, so nothing is selected if the tab is absent. The
    // search stops after the first match.
    for (int pos = 0; pos < int(Tabs.size()); ++pos)
        if (Tabs[size_t(pos)].Key == QLatin1String("1;0")) {
            SelectTab(pos);
            break;
        }

    // The default user goes into the record copy, not just the panel, so both agree. A stored
    // operator is kept.
    if (r.Operator.isEmpty() && m_env.DefaultUserName)
        r.Operator = m_env.DefaultUserName();
    Panel.Operator = r.Operator;
    Panel.Location = r.Location;
    Panel.Comment = r.Description;

    // Either a corrected start above 0 or a non-zero absolute start is enough to display a time.
    // With neither, the user is asked.
    if ((r.CorrectedStartTime && *r.CorrectedStartTime > 0) || r.AbsoluteStartTime != 0) {
        Panel.MeasurementTime = FormatStorageFileTime(r);
    } else {
        // The dialog is disabled before the callback runs, so a handler that enables it again is
        // not overruled afterwards. MeasurementStartTime does not enable it; that takes a separate
        // Enable(true).
        const QDateTime preset = StartTimePreset();
        Enable(false);
        if (ShowTimeSelection)
            ShowTimeSelection(preset);
    }
}

// The leading :: is needed: without it the name would find this member, which hides the free
// function.
int ExportSettingsController::NaturalExportInterval(int valueId) const {
    return ::NaturalExportInterval(Offer, m_engine.Choices(), valueId);
}

bool ExportSettingsController::OffersFileValue(int valueId) const {
    return Offer.OffersFileValue(valueId);
}

bool ExportSettingsController::OffersResultListColumn(int columnId) const {
    return Offer.OffersResultListColumn(columnId);
}

// Translates a stored interval into one that the current offer allows for this value; the stored
// settings are not changed by it.
int ExportSettingsController::WorkingExportInterval(int valueId, int storedInterval) const {
    return OfferedExportInterval(Offer, m_engine.Choices(), valueId, storedInterval);
}

// Loads the engine's settings into the working copy, replacing the files edited so far. Entries
// that this measurement does not offer are left out of the displayed lists but stay in
// StoredFileValues and StoredResultListColumns.
void ExportSettingsController::UpdateDataExportSettings() {
    const DataExportSettings &g = m_engine.DataExportSettings;
    DataExportSettings &w = WorkingSettings;

    // The dialog always holds history-data file 1: a stored count below 1 reads as 1, with the file's export
    // off, so that OK alone makes no history file.
    w.NumberOfFiles = qMax<qint16>(1, g.NumberOfFiles);
    w.Revisor = g.Revisor;
    // Assigning the whole Result would overwrite the spreadsheet folder held in the working copy,
    // so it is saved before and put back after.
    const QString keptPath = w.Result.SpreadSheetPath;
    w.Result = g.Result;
    w.Result.SpreadSheetPath = keptPath;

    // File n sits at index n and slot 0 is a placeholder, hence the extra element.
    // StoredFileValues must keep the same size and numbering as Files, since both are addressed by
    // file number.
    w.Files.assign(size_t(w.NumberOfFiles) + 1, ExportFileSettings{});
    StoredFileValues.assign(w.Files.size(), std::vector<ExportValueEntry>(1));
    if (g.Files.size() < 2)
        w.Files[1] = newExportFile(1);
    // The second bound guards against a stored count larger than the stored vector; files beyond
    // its end keep default settings.
    for (int i = 1; i <= w.NumberOfFiles && size_t(i) < g.Files.size(); ++i) {
        const ExportFileSettings &src = g.Files[size_t(i)];
        ExportFileSettings &dst = w.Files[size_t(i)];
        // The dialog shows what this measurement offers; OK keeps the rest of the user's list.
        StoredFileValues[size_t(i)] = StoredValueList(src);
        dst.Values = OfferedFileValues(StoredFileValues[size_t(i)], Offer, m_engine.Choices());
        // Values also begins with a placeholder at index 0, so a vector of four elements holds
        // three values.
        dst.NumberOfValues = qint16(dst.Values.size() - 1);
        dst.ExportMode = src.ExportMode;
        dst.StoreValidInfo = src.StoreValidInfo;
        dst.SpreadSheetTitle = src.SpreadSheetTitle;
        dst.WorkSheetTitle = src.WorkSheetTitle;
        dst.Path = src.Path;
        dst.FileTitle = src.FileTitle;
        dst.FileNameAdditions = src.FileNameAdditions;
        dst.ExportEnabled = src.ExportEnabled;
        // The last file of each mode becomes the template for that mode: with files CSV, XML, CSV,
        // the CSV template is file 3 and the XML template file 2. The copy comes last so that it
        // takes the completed settings.
        dst.AdditionsSource = dst.ExportMode == 1 ? 3 : 2;
        (dst.ExportMode == 1 ? XmlFileTemplate : CsvFileTemplate) = dst;
    }
    // Has to follow both newExportFile and the loop, since each of them sets ExportEnabled for
    // file 1.
    if (g.NumberOfFiles < 1)
        w.Files[1].ExportEnabled = 0;

    ExportFileSettings &list = w.ResultList;
    const ExportFileSettings &glist = g.ResultList;
    // Treated like the files above, except that columns are matched against the offer alone,
    // without interval choices.
    StoredResultListColumns = StoredValueList(glist);
    list.Values = OfferedResultListColumns(StoredResultListColumns, Offer);
    list.NumberOfValues = qint16(list.Values.size() - 1);
    list.ExportMode = glist.ExportMode;
    list.StoreValidInfo = glist.StoreValidInfo;
    list.SpreadSheetTitle = glist.SpreadSheetTitle;
    list.WorkSheetTitle = glist.WorkSheetTitle;
    list.Path = glist.Path;
    list.FileTitle = glist.FileTitle;
    list.FileNameAdditions = glist.FileNameAdditions;
    list.ExportEnabled = glist.ExportEnabled;

    // New file names continue after the loaded count, so with three files loaded the next one
    // added is number 4. The tabs are rebuilt last because they read the finished working
    // settings.
    FileNameCounter = w.NumberOfFiles;
    RebuildExportTabs();
}

void ExportSettingsController::MeasurementStartTime(const QDateTime &value) {
    // An empty value, or the zero date, sets nothing.
    if (!value.isValid() || value == QDateTime(QDate(1899, 12, 30), QTime(0, 0), value.timeSpec()))
        return;
    // Date and time are taken as a plain clock reading and relabelled as UTC, as is the year 2000
    // reference. Otherwise the time zone or a daylight saving change would shift the difference.
    const QDateTime clock(value.date(), value.time(), Qt::UTC);
    const qint64 ms = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(clock);
    // Stored as whole seconds since 2000-01-01: 2000-01-02 00:00:10 gives 86410, and half a second
    // more rounds to 86411. The panel text is formatted from the record afterwards, so both show
    // the same start.
    MeasurementRecord.CorrectedStartTime = double(std::llround(double(ms) / 1000.0));
    Panel.MeasurementTime = FormatStorageFileTime(MeasurementRecord);
}

void ExportSettingsController::Enable(bool enabled) {
    Panel.DialogEnabled = enabled;
}

void ExportSettingsController::CancelButton_Click() {
    Form_Unload();
}

// Runs its steps once. The guard is set before the callback, so an UnloadForm handler that closes
// the window and arrives here again returns at once.
void ExportSettingsController::Form_Unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_engine.ExportSettingsDialogState[0] = 0;
    if (UnloadForm)
        UnloadForm();
}

// Reports numbers 1 and 2; any other number is ignored silently. Without a file name callback the
// message still appears, with an empty name.
void ExportSettingsController::cMeasurementInfo_OnError(int number) {
    const QString file =
        m_env.MeasurementInfoXMLFileName ? m_env.MeasurementInfoXMLFileName(MeasurementIndex) : QString();
    QString text;
    if (number == 1)
        text = QStringLiteral("Error during load ") + file + QStringLiteral("!");
    else if (number == 2)
        text = QStringLiteral("File (") + file + QStringLiteral(") not found!");
    else
        return;
    if (m_env.DisplayErrorMessage)
        m_env.DisplayErrorMessage(text);
}

// --- Tabs ---

void ExportSettingsController::setRemoveFile(bool enabled) {
    Panel.RemoveFileEnabled = enabled;
    Panel.RemoveFileIcon = enabled ? 1 : 2;
}

// A key is "kind;number", and SelectTab reads the kind from its first character. Tag holds the
// file number, 0 for the four fixed tabs. File n therefore stands at position n + 3, which
// CommandBarClick relies on.
std::vector<ExportTab> ExportSettingsController::TabsFor(int numberOfFiles) {
    std::vector<ExportTab> tabs = {{QStringLiteral("1;0"), QStringLiteral("Additional Information"), 2, 0},
                                   {QStringLiteral("2;0"), QStringLiteral("ORMEL-Revisor"), 3, 0},
                                   {QStringLiteral("3;0"), QStringLiteral("Result"), 1, 0},
                                   {QStringLiteral("4;0"), QStringLiteral("Result List"), 1, 0},
                                   {QStringLiteral("5;1"), QStringLiteral("History Data 1"), 1, 1}};
    for (int n = 2; n <= numberOfFiles; ++n)
        tabs.push_back({QStringLiteral("5;%1").arg(n), QStringLiteral("History data %1").arg(n), 1, n});
    return tabs;
}

// Rebuilds the tabs after the number of files changed and selects one again, which also refreshes
// the panel.
void ExportSettingsController::RebuildExportTabs() {
    const int remembered = SelectedTab;
    Tabs = TabsFor(WorkingSettings.NumberOfFiles);
    // With a single file its own tab, position 4, is selected. The remove button must be switched
    // off here, because showTab leaves it untouched for a history file tab when there are fewer
    // than two files.
    if (WorkingSettings.NumberOfFiles < 2) {
        setRemoveFile(false);
        SelectTab(4);
        return;
    }
    setRemoveFile(true);
    const int last = int(Tabs.size()) - 1;
    // Keeps the position where possible: if position 6 was selected and one of three files is
    // removed, the last tab is now 5 and gets selected. SelectTab runs after setRemoveFile so that
    // a fixed tab can switch the button off again.
    SelectTab(remembered < 0 ? 0 : qMin(remembered, last));
}

void ExportSettingsController::SelectTab(int position) {
    // A position outside the tabs leaves the selection and the panel as they are.
    if (position < 0 || position >= int(Tabs.size()))
        return;
    SelectedTab = position;
    // PanelUpdating is true while showTab writes the panel, which tells these changes apart from
    // the user's input. Kind and file number have to be set before showTab, which chooses the
    // settings to display by them.
    PanelUpdating = true;
    const ExportTab &tab = Tabs[size_t(position)];
    CurrentTabKind = tab.Key.left(1).toInt();
    CurrentFileNumber = tab.Tag;
    showTab();
    PanelUpdating = false;
}

// Revisor files have a single mode, so exportMode is ignored for them. Otherwise the item's
// position equals the export mode: 0 for CSV, 1 for XML.
void ExportSettingsController::fillModeItems(bool revisor, int exportMode) {
    if (revisor) {
        Panel.ModeItems = {{QStringLiteral("kvd"), QStringLiteral("KVD-File (ORMEL Revisor)"), 8}};
        Panel.ModeIndex = 0;
        return;
    }
    Panel.ModeItems = {{QStringLiteral("csv"), QStringLiteral("CSV-File"), 6},
                       {QStringLiteral("xml"), QStringLiteral("XML-Spreadsheet (Excel)"), 7}};
    Panel.ModeIndex = exportMode == 1 ? 1 : 0;
}

// Shared by the tabs that describe an export target. It hides the tab separation option, so a tab
// that wants it has to show it after this call.
void ExportSettingsController::setLayoutA(bool idTimeEnabled, bool valuesVisible) {
    Panel.TabSeparationVisible = false;
    Panel.AdditionalInformationVisible = false;
    Panel.ExportFileSetupVisible = true;
    Panel.IdTimeEnabled = idTimeEnabled;
    Panel.ValuesVisible = valuesVisible;
}

void ExportSettingsController::showTab() {
    switch (CurrentTabKind) {
    case 1:
        setRemoveFile(false);
        Panel.TabSeparationVisible = false;
        Panel.ExportFileSetupVisible = false;
        Panel.AdditionalInformationVisible = true;
        break;
    case 2:
        setRemoveFile(false);
        fillModeItems(true, 0);
        Panel.WorkSheet = QStringLiteral("not used");
        Panel.WorkSheetEnabled = false;
        setLayoutA(true, false);
        showRevisorSettings();
        break;
    case 3: {
        setRemoveFile(false);
        const bool sheet = WorkingSettings.Result.ExportMode == 1;
        fillModeItems(false, WorkingSettings.Result.ExportMode);
        setLayoutA(true, false);
        // Tab separation applies to CSV alone. For a spreadsheet the work sheet field is left to
        // EnableExportTarget, which showResultSettings calls and which enables it if the export is
        // on.
        if (sheet) {
            Panel.WorkSheet = WorkingSettings.Result.WorkSheetTitle;
            Panel.TabSeparationVisible = false;
        } else {
            Panel.WorkSheet = QStringLiteral("not used");
            Panel.WorkSheetEnabled = false;
            Panel.TabSeparationVisible = true;
        }
        showResultSettings();
        break;
    }
    case 4:
        setRemoveFile(false);
        fillModeItems(false, WorkingSettings.ResultList.ExportMode);
        setLayoutA(false, true);
        showResultListSettings();
        break;
    case 5:
        if (WorkingSettings.NumberOfFiles > 1)
            setRemoveFile(true);
        // A missing file falls back to CSV; showExportFileSettings then returns without filling
        // the lists.
        fillModeItems(false, currentFile() ? currentFile()->ExportMode : 0);
        setLayoutA(true, true);
        showExportFileSettings(CurrentFileNumber);
        break;
    default:
        break;
    }
}

// The result list and the history files share one settings type, so callers can treat both alike.
// Other tabs give null. The pointer leads into WorkingSettings.Files and must not be kept across
// adding, removing or reloading files.
ExportFileSettings *ExportSettingsController::currentFile() {
    switch (CurrentTabKind) {
    case 4:
        return &WorkingSettings.ResultList;
    case 5:
        if (CurrentFileNumber >= 1 && CurrentFileNumber <= WorkingSettings.NumberOfFiles &&
            size_t(CurrentFileNumber) < WorkingSettings.Files.size())
            return &WorkingSettings.Files[size_t(CurrentFileNumber)];
        return nullptr;
    default:
        return nullptr;
    }
}

const FileNameAdditions *ExportSettingsController::currentAdditions() const {
    // The cast serves to reuse the non-const currentFile; the result is merely read here.
    auto *self = const_cast<ExportSettingsController *>(this);
    switch (CurrentTabKind) {
    case 2:
        return &WorkingSettings.Revisor.FileNameAdditions;
    case 3:
        return &WorkingSettings.Result.FileNameAdditions;
    case 4:
    case 5: {
        const ExportFileSettings *f = self->currentFile();
        return f ? &f->FileNameAdditions : nullptr;
    }
    default:
        return nullptr;
    }
}

// Letter case is ignored when comparing with the default folder. Clearing the path is offered just
// when another folder is set.
void ExportSettingsController::showFolder() {
    Panel.FolderIsDefault = CurrentFolder.compare(m_env.DefaultExportPath, Qt::CaseInsensitive) == 0;
    Panel.ClearPathEnabled = !Panel.FolderIsDefault;
}

// The additions are put in front of the name. A tab without additions shows the bare name.
void ExportSettingsController::showExportFileName() {
    const FileNameAdditions *a = currentAdditions();
    Panel.ExportFileName = (a ? m_engine.BuildFileNameAdditions(MeasurementIndex, *a) : QString()) + CurrentFileName;
}

void ExportSettingsController::showRevisorSettings() {
    ExportRevisorSettings &r = WorkingSettings.Revisor;
    Panel.StoreValidInfoChecked = r.StoreValidInfo != 0;
    CurrentFolder = r.Path;
    CurrentFileName = r.FileTitle;
    Panel.FileName = CurrentFileName;
    // An empty path is replaced by the default folder in the working settings too, so they hold
    // the folder that the panel shows.
    if (CurrentFolder.isEmpty()) {
        CurrentFolder = m_env.DefaultExportPath;
        r.Path = CurrentFolder;
    }
    showFolder();
    Panel.IncludeIdChecked = r.FileNameAdditions.MeasurementIdentifier != 0;
    Panel.IncludeTimeChecked = r.FileNameAdditions.MeasurementTime != 0;
    Panel.IncludeSerialChecked = r.FileNameAdditions.SerialNumber != 0;
    showExportFileName();
    Panel.ExportEnabledChecked = r.ExportEnabled != 0;
    EnableExportTarget(Panel.ExportEnabledChecked);
}

// Fills the fields common to the result, result list and history file tabs. Path is a reference
// because an empty one may be replaced by the default. Callers must follow with
// EnableExportTarget, which sets the enabled states.
void ExportSettingsController::showTargetCommon(qint16 exportMode, const QString &workSheet, qint16 storeValidInfo,
                                                QString &path, const QString &fileTitle, const QString &spreadSheetPath,
                                                const QString &spreadSheetTitle, const FileNameAdditions &additions,
                                                qint16 enabled, bool resultList) {
    const bool sheet = exportMode == 1;
    Panel.ModeIndex = sheet ? 1 : 0;
    Panel.WorkSheet = sheet ? workSheet : QStringLiteral("not used");
    Panel.StoreValidInfoChecked = storeValidInfo != 0;
    if (sheet) {
        // The engine writes into Path: a spreadsheet target shows its own folder only once one was chosen.
        CurrentFolder = spreadSheetPath.isEmpty() ? path : spreadSheetPath;
        CurrentFileName = spreadSheetTitle;
    } else {
        CurrentFolder = path;
        CurrentFileName = fileTitle;
    }
    Panel.FileName = CurrentFileName;
    if (CurrentFolder.isEmpty()) {
        CurrentFolder = m_env.DefaultExportPath;
        // For a spreadsheet the default folder is displayed but not stored, so an unset path stays
        // unset.
        if (!sheet)
            path = CurrentFolder;
    }
    showFolder();
    // The result list shows the Id and Time boxes unchecked whatever its additions hold; the
    // serial number box follows the setting on each tab.
    Panel.IncludeIdChecked = !resultList && additions.MeasurementIdentifier != 0;
    Panel.IncludeTimeChecked = !resultList && additions.MeasurementTime != 0;
    Panel.IncludeSerialChecked = additions.SerialNumber != 0;
    showExportFileName();
    Panel.ExportEnabledChecked = enabled != 0;
}

void ExportSettingsController::showResultSettings() {
    ExportResultSettings &r = WorkingSettings.Result;
    showTargetCommon(r.ExportMode, r.WorkSheetTitle, r.StoreValidInfo, r.Path, r.FileTitle, r.SpreadSheetPath,
                     r.SpreadSheetTitle, r.FileNameAdditions, r.ExportEnabled, false);
    Panel.TabSeparationChecked = r.UseTabSeparation != 0;
    EnableExportTarget(Panel.ExportEnabledChecked);
}

// Lists the offered columns as not exported first, then moves the selected ones across in their
// stored order. The exported list thus keeps the user's order and the rest keeps
// ResultListValueOrder.
void ExportSettingsController::showResultListSettings() {
    ExportFileSettings &list = WorkingSettings.ResultList;
    ValueListRow.assign(ResultListValueCount, 0);
    NotExportedValues.clear();
    for (qint16 id : ResultListValueOrder) {
        const ExportValueInfo &info = ResultListValueInfo[size_t(id)];
        if (!OffersResultListColumn(id))
            continue;
        ValueListItem item;
        item.Text = info.Name;
        item.Tag = id;
        item.Kind = info.Kind;
        if (info.IntervalCode > 1) {
            item.HasSubItem = true;
            item.SubText = QStringLiteral("Result");
        }
        NotExportedValues.push_back(item);
        // Rows count from 1 in the full list before anything is moved, and 0 means not offered.
        // Moving items later does not change these numbers.
        ValueListRow[size_t(id)] = qint16(NotExportedValues.size());
    }
    ExportedValues.clear();
    showTargetCommon(list.ExportMode, list.WorkSheetTitle, list.StoreValidInfo, list.Path, list.FileTitle,
                     list.SpreadSheetPath, list.SpreadSheetTitle, list.FileNameAdditions, list.ExportEnabled, true);
    EnableExportTarget(Panel.ExportEnabledChecked);
    // An entry without a matching row is skipped. A duplicate is too, since its row has already
    // been moved.
    for (int k = 1; k <= list.NumberOfValues && size_t(k) < list.Values.size(); ++k) {
        const ExportValueEntry &entry = list.Values[size_t(k)];
        for (size_t i = 0; i < NotExportedValues.size(); ++i)
            if (NotExportedValues[i].Tag == entry.ValueId) {
                // The item is built before the erase, which would invalidate the reference passed
                // in. The loop ends directly after it, so the shifted indexes are not used.
                ExportedValues.push_back(exportedItem(entry, NotExportedValues[i]));
                NotExportedValues.erase(NotExportedValues.begin() + qsizetype(i));
                break;
            }
    }
    NotExportedSelected = ExportedSelected = -1;
    Panel.ChangeIntervalVisible = false;
    Panel.ValuesVisible = true;
}

// Works like showResultListSettings, but each value also shows an interval. The file comes from
// currentFile, while n serves just to reject 0.
void ExportSettingsController::showExportFileSettings(int n) {
    ExportFileSettings *file = currentFile();
    if (n == 0 || !file)
        return;
    const ChoiceTables &tables = m_engine.Choices();
    const int col = IntervalColumn();
    ValueListRow.assign(FileValueCount, 0);
    NotExportedValues.clear();
    for (qint16 id : FileValueOrder) {
        const ExportValueInfo &info = FileValueInfo[size_t(id)];
        const int c = info.IntervalCode;
        // Values not offered are dropped before their code is used as an index into the interval
        // table.
        if (!OffersFileValue(id))
            continue;
        ValueListItem item;
        item.Text = info.Name;
        item.Tag = id;
        item.Kind = info.Kind;
        item.HasSubItem = true;
        // Code 1 has no interval and gets an empty cell. For other codes the column of the current
        // offer selects the name.
        item.SubText = c == 1 ? QString() : tables.StorageIntervalTable[size_t(col)][size_t(c)].Name;
        NotExportedValues.push_back(item);
        ValueListRow[size_t(id)] = qint16(NotExportedValues.size());
    }
    ExportedValues.clear();
    showTargetCommon(file->ExportMode, file->WorkSheetTitle, file->StoreValidInfo, file->Path, file->FileTitle,
                     file->SpreadSheetPath, file->SpreadSheetTitle, file->FileNameAdditions, file->ExportEnabled,
                     false);
    EnableExportTarget(Panel.ExportEnabledChecked);
    for (int k = 1; k <= file->NumberOfValues && size_t(k) < file->Values.size(); ++k) {
        const ExportValueEntry &entry = file->Values[size_t(k)];
        for (size_t i = 0; i < NotExportedValues.size(); ++i)
            if (NotExportedValues[i].Tag == entry.ValueId) {
                ExportedValues.push_back(exportedItem(entry, NotExportedValues[i]));
                NotExportedValues.erase(NotExportedValues.begin() + qsizetype(i));
                break;
            }
    }
    NotExportedSelected = ExportedSelected = -1;
    // Nothing is selected after a rebuild, so the interval button is visible but starts disabled.
    Panel.ChangeIntervalEnabled = false;
    Panel.ChangeIntervalVisible = true;
    Panel.ValuesVisible = true;
}

// Marks how the chosen interval differs from the natural one. Equal intervals show the plain name;
// 8 with 9 and 13 with 14 show it in dark red; other differences add " *" in blue, such as natural
// 8 with 13. A number outside 0 to 21 has an empty name.
ValueListItem ExportSettingsController::ExportIntervalCell(int natural, int exportInterval) const {
    const auto &week = m_engine.Choices().WeekIntervalTable;
    ValueListItem cell;
    cell.HasSubItem = true;
    const QString name = exportInterval >= 0 && exportInterval <= 21 ? week[size_t(exportInterval)].Name : QString();
    if (exportInterval == natural) {
        cell.SubText = name;
    } else if ((natural == 8 && exportInterval == 9) || (natural == 13 && exportInterval == 14)) {
        cell.SubText = name;
        cell.SubColour = CellColour::DarkRed;
    } else {
        cell.SubText = name + QStringLiteral(" *");
        cell.SubColour = CellColour::Blue;
    }
    return cell;
}

ValueListItem ExportSettingsController::exportedItem(const ExportValueEntry &entry,
                                                     const ValueListItem &available) const {
    // Starts from the available item, so text, tag and kind stay the same after the move. For a
    // history file the storage interval in the cell is replaced by the export interval, unless
    // code 1 says there is none.
    ValueListItem item = available;
    if (CurrentTabKind != 5)
        return item; // the result list keeps the cell it had
    const int id = entry.ValueId;
    item.HasSubItem = true;
    item.SubColour = CellColour::WindowText;
    if (FileValueInfo[size_t(id)].IntervalCode == 1) {
        item.SubText.clear();
        return item;
    }
    const ValueListItem cell = ExportIntervalCell(NaturalExportInterval(id), entry.ExportInterval);
    item.SubText = cell.SubText;
    item.SubColour = cell.SubColour;
    return item;
}

// Writes the flag to the settings of the current tab as well as to the panel, so the show
// functions calling it also store the flag again. The work sheet field needs both an enabled
// export and spreadsheet mode; Revisor has one mode, so its mode list stays disabled.
void ExportSettingsController::EnableExportTarget(bool enabled) {
    const qint16 flag = exportDlgFlag(enabled);
    switch (CurrentTabKind) {
    case 2:
        WorkingSettings.Revisor.ExportEnabled = flag;
        Panel.ModeEnabled = false;
        Panel.WorkSheetEnabled = false;
        break;
    case 3:
        WorkingSettings.Result.ExportEnabled = flag;
        Panel.ModeEnabled = enabled;
        Panel.WorkSheetEnabled = enabled && WorkingSettings.Result.ExportMode == 1;
        break;
    case 4:
    case 5:
        if (ExportFileSettings *f = currentFile()) {
            f->ExportEnabled = flag;
            Panel.WorkSheetEnabled = enabled && f->ExportMode == 1;
        } else {
            Panel.WorkSheetEnabled = false;
        }
        Panel.ModeEnabled = enabled;
        break;
    default:
        break;
    }
    Panel.ExportEnabledChecked = enabled;
    Panel.SettingsEnabled = enabled;
    Panel.FileNameEnabled = enabled;
    Panel.ValuesEnabled = enabled;
    Panel.IncludeEnabled = enabled;
    Panel.ExcludeEnabled = enabled;
}

// --- Files ---

int ExportSettingsController::AddExportFile() {
    // Returns the new file's number, which equals the new count. At the limit nothing is added and
    // the unchanged count is returned, so CommandBarClick then selects the last file.
    DataExportSettings &w = WorkingSettings;
    // The settings store reads no more files than this back.
    if (w.NumberOfFiles >= MaximumNumberOfFiles)
        return w.NumberOfFiles;
    // The counter is not lowered when a file is removed, so names are not reused: with three
    // files, adding, removing and adding again gives FileName_4.csv and then FileName_5.csv.
    const int k = ++FileNameCounter;
    ++w.NumberOfFiles;
    w.Files.resize(size_t(w.NumberOfFiles) + 1);
    w.Files[size_t(w.NumberOfFiles)] = newExportFile(k);
    StoredFileValues.resize(w.Files.size(), std::vector<ExportValueEntry>(1));
    StoredFileValues[size_t(w.NumberOfFiles)].assign(1, ExportValueEntry{});
    return w.NumberOfFiles;
}

// A new file starts as an enabled CSV export in the default folder, without values. Its
// spreadsheet fields are filled in advance from the XML template, ready for a change of mode.
ExportFileSettings ExportSettingsController::newExportFile(int k) const {
    ExportFileSettings f;
    f.NumberOfValues = 0;
    f.Path = m_env.DefaultExportPath;
    f.FileTitle = QStringLiteral("FileName_%1.csv").arg(k);
    f.SpreadSheetPath = XmlFileTemplate.SpreadSheetPath;
    f.SpreadSheetTitle = XmlFileTemplate.SpreadSheetTitle;
    f.WorkSheetTitle = QStringLiteral("Table %1").arg(k);
    f.ExportEnabled = -1;
    f.ExportMode = 0;
    f.StoreValidInfo = 0;
    f.FileNameAdditions = CsvFileTemplate.FileNameAdditions;
    f.AdditionsSource = 1;
    return f;
}

int ExportSettingsController::RemoveExportFile(int fileNumber) {
    DataExportSettings &w = WorkingSettings;
    // At least one file remains, and 0, the tag of the fixed tabs, removes nothing. The return
    // value is the given number in either case, so it does not tell whether a file was removed.
    if (fileNumber <= 0 || w.NumberOfFiles <= 1 || fileNumber > w.NumberOfFiles)
        return fileNumber;
    // Later files move down by one, file 3 becoming file 2, and their stored values must move with
    // them. Tabs and CurrentFileNumber still hold the old numbering until RebuildExportTabs runs.
    w.Files.erase(w.Files.begin() + fileNumber);
    if (size_t(fileNumber) < StoredFileValues.size())
        StoredFileValues.erase(StoredFileValues.begin() + fileNumber);
    --w.NumberOfFiles;
    w.Files.resize(size_t(w.NumberOfFiles) + 1);
    StoredFileValues.resize(w.Files.size(), std::vector<ExportValueEntry>(1));
    return fileNumber;
}

void ExportSettingsController::CommandBarClick(const QString &key) {
    if (key == QLatin1String("ASCIIEXPORT_ADDFILE")) {
        const int n = AddExportFile();
        // The new tab does not exist before the rebuild, so it is selected afterwards: file 2 at
        // position 5.
        RebuildExportTabs();
        SelectTab(n + 3);
    } else if (key == QLatin1String("ASCIIEXPORT_REMOVEFILE")) {
        // The file number is read before the rebuild replaces the tabs. The position is kept where
        // possible, so removing file 2 of 3 from its own tab then shows the former file 3.
        const int tag = SelectedTab >= 0 && SelectedTab < int(Tabs.size()) ? Tabs[size_t(SelectedTab)].Tag : 0;
        RemoveExportFile(tag);
        RebuildExportTabs();
    }
}
