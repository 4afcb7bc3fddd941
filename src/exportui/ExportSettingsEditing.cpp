/*
 * Turns the user's edits in the export dialog into changes of WorkingSettings and of the lists and
 * panel state on show. CurrentTabKind picks the target: 2 the Revisor settings, 3 the result, 4
 * the result list, 5 a history-data file, the last two reached through currentFile().
 * CurrentFolder and CurrentFileName carry the folder and name on show, and the folder and name
 * handlers copy them into the target. On kind 5, markFile() then takes the edited file over as a
 * template, so it has to run after the target is written. The value-list handlers keep two lists
 * in step: item i of ExportedValues belongs to entry i + 1 of the target's Values.
 */
#include "exportui/ExportSettingsController.h"

#include "export/DataExport.h"
#include "export/ExportNames.h"
#include "link/AppContext.h"
#include "link/TimeTexts.h"
#include "platform/Prompts.h"
#include "records/ProgramInfo.h"

#include <utility>

namespace {

// The settings hold their flags as qint16 with -1 for true; readers test for != 0, so do not
// compare with 1.
qint16 exportEditFlag(bool on) {
    return on ? -1 : 0;
}

// A folder as the folder dialog gives it: no trailing "/" but for the root.
QString exportEditFolder(const QString &folderPart) {
    QString folder = folderPart;
    // The size test keeps "/" itself: "/data/out//" becomes "/data/out", while "/" stays as it is.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

QString ExportSettingsController::ReplaceFileExtension(const QString &name, const QString &extension) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is exchanged: "a.b.csv" with ".xml" gives "a.b.xml". A name without
    // a full stop just gets the extension added, so "run" gives "run.xml".
    return (dot < 0 ? name : name.left(dot)) + extension;
}

bool ExportSettingsController::HasIndexProperty(const std::vector<ValueListItem> &list, int index) {
    return index >= 0 && size_t(index) < list.size();
}

// Records that the user edited this history-data file in its present mode and makes the whole file
// the template of that mode. ExportModeChanged() later reads both: the source tells whether the
// file's additions were set in the mode it enters, the template supplies them if not. Other tab
// kinds have no template and are left alone.
void ExportSettingsController::markFile() {
    if (CurrentTabKind != 5)
        return;
    ExportFileSettings *f = currentFile();
    if (!f)
        return;
    // 3 stands for an edit in spreadsheet mode, 2 for one in any other mode. It is set before the
    // copy, so the template carries the same mark.
    f->AdditionsSource = f->ExportMode == 1 ? 3 : 2;
    (f->ExportMode == 1 ? XmlFileTemplate : CsvFileTemplate) = *f;
}

QString ExportSettingsController::modeFolder(const ExportFileSettings &f) const {
    if (f.ExportMode != 1)
        return f.Path;
    // A spreadsheet target without a folder of its own falls back to Path.
    return f.SpreadSheetPath.isEmpty() ? f.Path : f.SpreadSheetPath;
}

void ExportSettingsController::setModeFolder(const QString &folder) {
    // The engine writes every file into Path: a spreadsheet target's folder goes there too, so that the
    // folder shown is the folder written to.
    switch (CurrentTabKind) {
    case 2:
        WorkingSettings.Revisor.Path = folder;
        break;
    case 3: {
        ExportResultSettings &r = WorkingSettings.Result;
        r.Path = folder;
        // In the other modes only Path changes, and a spreadsheet folder set earlier comes back
        // when the mode is switched to "xml" again.
        if (r.ExportMode == 1)
            r.SpreadSheetPath = folder;
        break;
    }
    case 4:
    case 5:
        if (ExportFileSettings *f = currentFile()) {
            f->Path = folder;
            if (f->ExportMode == 1)
                f->SpreadSheetPath = folder;
        }
        break;
    default:
        break;
    }
}

bool ExportSettingsController::folderRefused(const QString &folder) {
    const QString refusal = ExportFolderRefusal(QStringLiteral("Directory"), folder, QStringLiteral("Select Folder"));
    if (refusal.isEmpty())
        return false;
    // Without a prompts object there is no message, but the folder is refused all the same.
    if (Prompts *prompts = m_engine.Context().prompts)
        prompts->MsgBox(refusal, Prompts::vbOKOnly, QString::fromLatin1(ProgramInfo::Title));
    return true;
}

void ExportSettingsController::ExportEnabledClicked(bool checked) {
    EnableExportTarget(checked);
}

void ExportSettingsController::ExportModeChanged(int index) {
    if (index < 0 || size_t(index) >= Panel.ModeItems.size() || CurrentTabKind < 2)
        return;
    Panel.ModeIndex = index;
    const bool sheet = Panel.ModeItems[size_t(index)].Key == QLatin1String("xml");
    // On kind 2 both pointers stay null: no setting is written, folder and name stay, and only the
    // work sheet box changes.
    ExportFileSettings *file = CurrentTabKind >= 4 ? currentFile() : nullptr;
    ExportResultSettings *result = CurrentTabKind == 3 ? &WorkingSettings.Result : nullptr;
    if (!sheet) {
        if (result) {
            CurrentFolder = result->Path;
            CurrentFileName = result->FileTitle;
            result->ExportMode = 0;
            Panel.TabSeparationVisible = true;
        } else if (file) {
            CurrentFolder = file->Path;
            CurrentFileName = file->FileTitle;
            file->ExportMode = 0;
            // A file last edited in the mode it enters keeps its additions; otherwise it takes
            // those of the mode's template and is marked 1, taken over. Example: a file marked 3
            // goes to "csv", and as 3 is not 2 it gets the CSV additions; back in "xml", 1 is not
            // 3, so it gets the XML template's, which markFile() had saved from the last edited
            // spreadsheet file. While PanelUpdating is set, neither the mark nor the additions
            // change.
            if (CurrentTabKind == 5 && !PanelUpdating && file->AdditionsSource != 2) {
                file->AdditionsSource = 1;
                file->FileNameAdditions = CsvFileTemplate.FileNameAdditions;
            }
        }
        Panel.WorkSheet = QStringLiteral("not used");
        Panel.WorkSheetEnabled = false;
    } else {
        if (result) {
            result->ExportMode = 1;
            CurrentFolder = result->SpreadSheetPath.isEmpty() ? result->Path : result->SpreadSheetPath;
            CurrentFileName = result->SpreadSheetTitle;
            Panel.WorkSheet = result->WorkSheetTitle;
            Panel.TabSeparationVisible = false;
        } else if (file) {
            // The mode has to be set before modeFolder() is asked, since that looks at
            // SpreadSheetPath only when ExportMode is 1.
            file->ExportMode = 1;
            CurrentFolder = modeFolder(*file);
            CurrentFileName = file->SpreadSheetTitle;
            Panel.WorkSheet = file->WorkSheetTitle;
            if (CurrentTabKind == 5 && !PanelUpdating && file->AdditionsSource != 3) {
                file->AdditionsSource = 1;
                file->FileNameAdditions = XmlFileTemplate.FileNameAdditions;
            }
        }
        // The engine writes into the default folder when none is set.
        if (CurrentFolder.isEmpty())
            CurrentFolder = m_env.DefaultExportPath;
        Panel.WorkSheetEnabled = Panel.ModeEnabled;
    }
    // Only a history-data file can have had its additions replaced above, so only there are the
    // three boxes read again.
    if (const FileNameAdditions *a = currentAdditions(); a && CurrentTabKind == 5) {
        Panel.IncludeIdChecked = a->MeasurementIdentifier != 0;
        Panel.IncludeTimeChecked = a->MeasurementTime != 0;
        Panel.IncludeSerialChecked = a->SerialNumber != 0;
    }
    showFolder();
    Panel.FileName = CurrentFileName;
    showExportFileName();
}

void ExportSettingsController::WorkSheetLostFocus(const QString &text) {
    if (CurrentTabKind == 3) {
        // Outside spreadsheet mode the box reads "not used", and that text must not end up as the
        // sheet title.
        if (WorkingSettings.Result.ExportMode == 1) {
            WorkingSettings.Result.WorkSheetTitle = text;
            Panel.WorkSheet = text;
        }
    } else if (CurrentTabKind >= 4) {
        ExportFileSettings *f = currentFile();
        if (f && f->ExportMode == 1) {
            f->WorkSheetTitle = text;
            Panel.WorkSheet = text;
        }
    }
}

void ExportSettingsController::StoreValidInfoClicked(bool checked) {
    const qint16 flag = exportEditFlag(checked);
    switch (CurrentTabKind) {
    case 2:
        WorkingSettings.Revisor.StoreValidInfo = flag;
        break;
    case 3:
        WorkingSettings.Result.StoreValidInfo = flag;
        break;
    case 4:
    case 5:
        if (ExportFileSettings *f = currentFile())
            f->StoreValidInfo = flag;
        break;
    default:
        // Tabs without a target leave before the panel is touched, so the box does not show a tick
        // that no setting holds.
        return;
    }
    Panel.StoreValidInfoChecked = checked;
}

void ExportSettingsController::SelectPathClicked() {
    if (CurrentTabKind < 2)
        return;
    // From here on the default folder stands in for an empty one, even if the user then picks
    // nothing; the target itself is written only after a choice.
    if (CurrentFolder.isEmpty())
        CurrentFolder = m_env.DefaultExportPath;
    Prompts *prompts = m_engine.Context().prompts;
    if (!prompts)
        return;
    // A relative folder of an older run's settings is not opened against the working directory.
    const QString start = ExportFolderFault(CurrentFolder).isEmpty() ? CurrentFolder : m_env.DefaultExportPath;
    const QString chosen = prompts->BrowseForFolder(Window, QStringLiteral("Select export directory"),
                                                    Prompts::NormalizeFolderPath(start));
    if (chosen.isEmpty() || folderRefused(chosen))
        return;
    CurrentFolder = chosen;
    showFolder();
    // Goes before markFile(), which copies the file into the template; the other way round the
    // template would keep the former folder.
    setModeFolder(CurrentFolder);
    markFile();
}

void ExportSettingsController::ClearPathClicked() {
    if (CurrentTabKind < 2)
        return;
    // The default folder's path itself goes into the target, not an empty string.
    CurrentFolder = m_env.DefaultExportPath;
    Panel.FolderIsDefault = true;
    Panel.ClearPathEnabled = false;
    setModeFolder(CurrentFolder);
}

QString ExportSettingsController::FileNameGotFocus(const QString &text) const {
    // Whatever the box showed, the user gets CurrentFileName to edit.
    return text != CurrentFileName ? CurrentFileName : text;
}

void ExportSettingsController::FileNameLostFocus(const QString &typed) {
    if (CurrentTabKind < 2)
        return;
    QString text = typed;
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // The slash stays with the folder part, so that "/run.csv" gives the root "/" and not an
        // empty folder. "/data/run.csv" gives "/data/" and "run.csv".
        const QString folderPart = text.left(slash + 1);
        // A relative folder part is refused before it is looked for: it would be found from wherever the
        // program was started.
        if (folderRefused(folderPart)) {
            // Told; the name is kept without it, as after a missing folder.
        } else if (!m_engine.Context().fileSystem.FolderExists(folderPart)) {
            if (Prompts *prompts = m_engine.Context().prompts)
                prompts->MsgBox(QStringLiteral("Directory does not exist!"), Prompts::vbOKOnly,
                                QString::fromLatin1(ProgramInfo::Title));
        } else {
            // A folder part that exists becomes the target's folder, as Select Folder would make it: the
            // engine joins the name prefix before the name, which must not hold a folder.
            CurrentFolder = exportEditFolder(folderPart);
            showFolder();
            setModeFolder(CurrentFolder);
            markFile();
        }
        // The folder part is cut off in all three cases above, accepted or not, so the stored name
        // holds no "/".
        text = text.mid(slash + 1);
    }
    CurrentFileName = text;
    // Compares the last four characters without regard to case: "RUN.XML" stays as typed,
    // "run.txt" becomes "run.xml", and "run.v2" loses its ".v2" to become "run.xml". It is used
    // for the Revisor file and spreadsheet targets; a text export keeps the extension the user
    // typed.
    const auto withExtension = [this](const char *extension) {
        if (CurrentFileName.right(4).toLower() != QLatin1String(extension))
            CurrentFileName = ReplaceFileExtension(CurrentFileName, QString::fromLatin1(extension));
    };
    switch (CurrentTabKind) {
    case 2:
        withExtension(".kvd");
        WorkingSettings.Revisor.FileTitle = CurrentFileName;
        break;
    case 3: {
        ExportResultSettings &r = WorkingSettings.Result;
        if (r.ExportMode == 1) {
            withExtension(".xml");
            r.SpreadSheetTitle = CurrentFileName;
        } else {
            r.FileTitle = CurrentFileName;
        }
        break;
    }
    case 4:
    case 5:
        if (ExportFileSettings *f = currentFile()) {
            if (f->ExportMode == 1) {
                withExtension(".xml");
                f->SpreadSheetTitle = CurrentFileName;
            } else {
                f->FileTitle = CurrentFileName;
            }
        }
        // Runs after the title is stored, so that the template gets the new name. With
        // PanelUpdating set, the name does not count as an edit by the user.
        if (!PanelUpdating)
            markFile();
        break;
    default:
        break;
    }
    Panel.FileName = CurrentFileName;
    showExportFileName();
}

// The shared body of the three file-name boxes; the member pointer says which flag to write. The
// result list (kind 4) takes no identifier or time, so those two are turned away there while the
// serial number passes.
void ExportSettingsController::setAdditionFlag(qint16 FileNameAdditions::*flag, bool checked, bool idOrTime) {
    if (CurrentTabKind < 2 || (idOrTime && CurrentTabKind == 4))
        return;
    // currentAdditions() returns a pointer to const for the code that only reads. Writing through
    // it is valid only as long as it points into an object that is not const itself, such as
    // WorkingSettings.
    auto *additions = const_cast<FileNameAdditions *>(currentAdditions());
    if (!additions)
        return;
    additions->*flag = exportEditFlag(checked);
    if (!PanelUpdating)
        markFile();
    showExportFileName();
}

void ExportSettingsController::IncludeMeasurementIDClicked(bool checked) {
    setAdditionFlag(&FileNameAdditions::MeasurementIdentifier, checked, true);
    if (CurrentTabKind != 4)
        Panel.IncludeIdChecked = checked;
}

void ExportSettingsController::IncludeTimeClicked(bool checked) {
    setAdditionFlag(&FileNameAdditions::MeasurementTime, checked, true);
    if (CurrentTabKind != 4)
        Panel.IncludeTimeChecked = checked;
}

void ExportSettingsController::IncludeSerialNumberClicked(bool checked) {
    setAdditionFlag(&FileNameAdditions::SerialNumber, checked, false);
    Panel.IncludeSerialChecked = checked;
}

void ExportSettingsController::TabSeparationClicked(bool checked) {
    // Goes to the result settings whichever tab is selected, as no other target has this flag
    // here.
    WorkingSettings.Result.UseTabSeparation = exportEditFlag(checked);
    Panel.TabSeparationChecked = checked;
}

QDateTime ExportSettingsController::SetTimePreset() const {
    const StorageFileRecord &r = MeasurementRecord;
    // Three sources in order: the record's start time if AbsoluteStartTime is set, then a
    // corrected start time above 0, and last the estimate of StartTimePreset().
    if (r.AbsoluteStartTime != 0)
        return DeviceSecondsToDateTime(r.StartTime);
    if (r.CorrectedStartTime && *r.CorrectedStartTime > 0)
        return DeviceSecondsToDateTime(*r.CorrectedStartTime);
    return StartTimePreset();
}

void ExportSettingsController::SetTimeClicked() {
    const QDateTime preset = SetTimePreset();
    // The dialog's answer comes back through MeasurementStartTime() and Enable(), so this returns
    // without a new start time.
    Enable(false);
    if (ShowTimeSelection)
        ShowTimeSelection(preset);
}

// --- Value lists ---

int ExportSettingsController::orderedPosition(const std::vector<ValueListItem> &list, int valueId) const {
    // Ids outside the table count as row 0 and so sort to the front.
    const auto rowOf = [this](int id) {
        return id >= 0 && size_t(id) < ValueListRow.size() ? ValueListRow[size_t(id)] : 0;
    };
    const int r = rowOf(valueId);
    // Walks back from the end past every item with a higher display row; p counts from 1, the
    // result from 0. Rows 2, 5, 9 and a new row 6: p starts at 4, passes the 9 to become 3, stops
    // at the 5, and the result is 2, between 5 and 9. If the user has reordered the list, the walk
    // still stops at the first item from the end that is not higher.
    int p = int(list.size()) + 1;
    while (p > 1 && rowOf(list[size_t(p - 2)].Tag) > r)
        --p;
    return p - 1;
}

void ExportSettingsController::IncludeValue() {
    ExportFileSettings *target = currentFile();
    if (!target || !HasIndexProperty(NotExportedValues, NotExportedSelected))
        return;
    // A copy, because the item is erased from its list further down.
    const ValueListItem selected = NotExportedValues[size_t(NotExportedSelected)];
    const int v = selected.Tag;
    const int p = orderedPosition(ExportedValues, v);
    // A result-list column keeps export interval 0; only history values get their natural one
    // below.
    ExportValueEntry entry{qint16(v), 0, 0};
    if (CurrentTabKind == 5) {
        entry.StorageInterval = FileValueInfo[size_t(v)].IntervalCode;
        entry.ExportInterval = qint16(NaturalExportInterval(v));
    } else {
        entry.StorageInterval = ResultListValueInfo[size_t(v)].IntervalCode;
    }
    // Values[0] is a place holder and the entries run from 1 to n, so list position p is Values[p
    // + 1] and the count is the size less one.
    target->Values.insert(target->Values.begin() + 1 + p, entry);
    target->NumberOfValues = qint16(target->Values.size() - 1);
    ValueListItem item = selected;
    item.SubColour = CellColour::WindowText; // the sub-item's text only: the natural interval, plain
    ExportedValues.insert(ExportedValues.begin() + p, item);
    NotExportedValues.erase(NotExportedValues.begin() + NotExportedSelected);
    // Both lists have shifted, so the old positions may name other items or none.
    NotExportedSelected = ExportedSelected = -1;
}

void ExportSettingsController::ExcludeValue() {
    ExportFileSettings *target = currentFile();
    if (!target || !HasIndexProperty(ExportedValues, ExportedSelected))
        return;
    const int i = ExportedSelected;
    const ValueListItem removed = ExportedValues[size_t(i)];
    const int v = removed.Tag;
    if (size_t(i + 1) < target->Values.size())
        target->Values.erase(target->Values.begin() + 1 + i);
    target->NumberOfValues = qint16(target->Values.size() - 1);
    ExportedValues.erase(ExportedValues.begin() + i);
    const int p = orderedPosition(NotExportedValues, v);
    ValueListItem item = removed;
    if (CurrentTabKind == 5) {
        const int c = FileValueInfo[size_t(v)].IntervalCode;
        item.HasSubItem = true;
        item.SubColour = CellColour::WindowText;
        // The item shows its storage interval again in place of the export interval. Code 1, no
        // interval of its own, leaves the cell blank, and codes outside 0 to 15 are kept from
        // indexing the table.
        item.SubText = c == 1 || c < 0 || c > 15
                           ? QString()
                           : m_engine.Choices().StorageIntervalTable[size_t(IntervalColumn())][size_t(c)].Name;
    }
    NotExportedValues.insert(NotExportedValues.begin() + p, item);
    NotExportedSelected = ExportedSelected = -1;
    Panel.ChangeIntervalEnabled = false;
}

void ExportSettingsController::MoveUp() {
    ExportFileSettings *target = currentFile();
    if (!target || !HasIndexProperty(ExportedValues, ExportedSelected))
        return;
    const int i = ExportedSelected;
    // i > 0 also keeps the place holder Values[0] out of the swap. With i = 2, entries 3 and 2
    // change places along with items 2 and 1, and the selection follows the value so that a
    // further click moves it on.
    if (i > 0 && size_t(i + 1) < target->Values.size()) {
        std::swap(target->Values[size_t(i + 1)], target->Values[size_t(i)]);
        std::swap(ExportedValues[size_t(i)], ExportedValues[size_t(i - 1)]);
        ExportedSelected = i - 1;
    }
}

void ExportSettingsController::MoveDown() {
    ExportFileSettings *target = currentFile();
    if (!target || !HasIndexProperty(ExportedValues, ExportedSelected))
        return;
    const int i = ExportedSelected;
    // The last item has no successor to swap with. With i = 0, entries 1 and 2 change places along
    // with items 0 and 1.
    if (i + 1 < int(ExportedValues.size()) && size_t(i + 2) < target->Values.size()) {
        std::swap(target->Values[size_t(i + 1)], target->Values[size_t(i + 2)]);
        std::swap(ExportedValues[size_t(i)], ExportedValues[size_t(i + 1)]);
        ExportedSelected = i + 1;
    }
}

void ExportSettingsController::EnableChangeExportInterval(int exportedItem) {
    bool enabled = false;
    if (CurrentTabKind == 5 && HasIndexProperty(ExportedValues, exportedItem)) {
        const int id = ExportedValues[size_t(exportedItem)].Tag;
        // Codes 0 (not available) and 1 (no interval of its own) leave nothing to change.
        // CanChangeExportInterval() then rules out values whose interval is fixed.
        enabled = id >= 0 && id < FileValueCount && FileValueInfo[size_t(id)].IntervalCode >= 2 &&
                  CanChangeExportInterval(id);
    }
    Panel.ChangeIntervalEnabled = enabled;
}

ExportSettingsController::IntervalPopup ExportSettingsController::FillExportIntervalList(int valueId, int topTwips,
                                                                                         int formHeightTwips) const {
    IntervalPopup popup;
    popup.ValueId = valueId;
    if (valueId < 0 || valueId >= FileValueCount)
        return popup;
    const auto &week = m_engine.Choices().WeekIntervalTable;
    const int natural = NaturalExportInterval(valueId);
    int current = natural;
    // currentFile() exists only as a non-const method; the file is just read here.
    auto *self = const_cast<ExportSettingsController *>(this);
    if (const ExportFileSettings *f = self->currentFile())
        for (size_t k = 1; k < f->Values.size(); ++k)
            if (f->Values[k].ValueId == valueId)
                current = f->Values[k].ExportInterval;
    if (CanChangeExportInterval(valueId)) {
        // Offers the natural row and the longer table up to row 20, less row 9 after natural row 8
        // and row 14 after natural row 13. Natural row 13 gives 13 and 15 to 20, seven rows. If
        // the current interval is below the natural row or is one left out, Selected stays -1.
        for (int row = natural; row <= 20; ++row) {
            if ((natural == 8 && row == 9) || (natural == 13 && row == 14))
                continue;
            if (row == current)
                popup.Selected = int(popup.Rows.size());
            popup.Rows.emplace_back(week[size_t(row)].Name, row);
        }
    } else if (natural >= 0 && natural <= 21) {
        // A value with a fixed interval gets its natural row alone, already selected.
        popup.Rows.emplace_back(week[size_t(natural)].Name, natural);
        popup.Selected = 0;
    }
    // Seven rows give 200 * 8 + 100 = 1700 twips. Starting at 2000 in a form of 4000, the pop-up
    // would end at 3700, beyond the limit of 3000, so it is cut to 1000.
    popup.HeightTwips = 200 * (int(popup.Rows.size()) + 1) + 100;
    if (topTwips + popup.HeightTwips > formHeightTwips - 1000)
        popup.HeightTwips = formHeightTwips - 1000 - topTwips;
    return popup;
}

int ExportSettingsController::ChangeExportIntervalRequest() const {
    if (CurrentTabKind != 5 || !HasIndexProperty(ExportedValues, ExportedSelected))
        return -1;
    const int id = ExportedValues[size_t(ExportedSelected)].Tag;
    return id >= 0 && id < FileValueCount && FileValueInfo[size_t(id)].IntervalCode >= 2 ? id : -1;
}

// CanChangeExportInterval() is not asked, so a right click on a value with a fixed interval still
// opens the pop-up, with its single row.
int ExportSettingsController::RightClickRequest(int exportedItem, bool inIntervalColumn) const {
    if (CurrentTabKind != 5 || !inIntervalColumn || !HasIndexProperty(ExportedValues, exportedItem))
        return -1;
    const int id = ExportedValues[size_t(exportedItem)].Tag;
    return id >= 0 && id < FileValueCount && FileValueInfo[size_t(id)].IntervalCode >= 2 ? id : -1;
}

void ExportSettingsController::ApplyExportInterval(int valueId, int weekRow) {
    ExportFileSettings *f = CurrentTabKind == 5 ? currentFile() : nullptr;
    if (!f || weekRow < 0 || weekRow > 21)
        return;
    // Goes through the whole list instead of stopping at the first match, so that repeated items
    // of one value keep the same interval; the last match ends up selected.
    for (size_t i = 0; i < ExportedValues.size(); ++i) {
        if (ExportedValues[i].Tag != valueId || i + 1 >= f->Values.size())
            continue;
        f->Values[i + 1].ExportInterval = qint16(weekRow);
        // Only the cell's text and colour are taken over; the item's name, icon and id stay.
        const ValueListItem cell = ExportIntervalCell(NaturalExportInterval(valueId), weekRow);
        ExportedValues[i].SubText = cell.SubText;
        ExportedValues[i].SubColour = cell.SubColour;
        ExportedSelected = int(i);
    }
}
