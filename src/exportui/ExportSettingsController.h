#pragma once

#include "export/ExportOffer.h"
#include "export/ExportSettings.h"
#include "link/StorageFiles.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class DataExport;
class QWidget;

// One value an export file can hold, as this measurement offers it.
struct ExportValueInfo {
    qint16 Kind = 3;           // icon of the value's list items
    QString Name;              // a trailing "*": formed by post-processing
    qint16 SourceChannel = -1; // storage channel, -1 none
    qint16 IntervalCode = 0;   // storage interval row: 0 not available, 1 no interval of its own, 15 result only
};

enum class CellColour { WindowText, DarkRed, Blue };

// One row of a value list: the value's name with its icon, and the interval column.
struct ValueListItem {
    QString Text;
    qint16 Tag = 0; // the value id
    qint16 Kind = 3;
    bool HasSubItem = false;
    QString SubText;
    CellColour SubColour = CellColour::WindowText;
    bool TextBlue() const { return Text.endsWith(QLatin1Char('*')); }
};

struct ExportTab {
    QString Key; // kind ";" number
    QString Caption;
    int Picture = 1;
    int Tag = 0; // history-data file number, 0 on the other tabs
};

struct ExportModeItem {
    QString Key; // "csv", "xml" or "kvd"
    QString Text;
    int Image = 6;
};

// What the dialog's controls show; the form copies it into its widgets after every call.
struct ExportPanelState {
    bool AdditionalInformationVisible = false;
    bool ExportFileSetupVisible = true;

    bool ExportEnabledChecked = false;
    bool SettingsEnabled = true; // the settings frame and everything in it
    std::vector<ExportModeItem> ModeItems;
    int ModeIndex = 0;
    bool ModeEnabled = true;
    QString WorkSheet;
    bool WorkSheetEnabled = true;
    bool StoreValidInfoChecked = false;
    bool FolderIsDefault = false; // "<default>", else CurrentFolder shortened for the room it has
    bool ClearPathEnabled = false;
    QString FileName;
    bool FileNameEnabled = true;
    bool IncludeIdChecked = false, IncludeTimeChecked = false, IncludeSerialChecked = false;
    bool IdTimeEnabled = true;
    QString ExportFileName;
    bool TabSeparationVisible = false;
    bool TabSeparationChecked = false;

    bool ValuesVisible = false;
    bool ValuesEnabled = true;
    bool IncludeEnabled = true, ExcludeEnabled = true;
    bool ChangeIntervalVisible = true;
    bool ChangeIntervalEnabled = false;

    bool RemoveFileEnabled = false;
    int RemoveFileIcon = 2;

    QString Operator, Location, Comment;
    QString MeasurementTime = QStringLiteral("---");
    bool DialogEnabled = true;
};

// What the dialog needs of the program beyond the export engine.
struct ExportSettingsEnvironment {
    QString DefaultExportPath;
    std::function<QString()> DefaultUserName;
    // OK replaces the program's default operator (the registry value is written by the dialog).
    std::function<void(const QString &)> SetDefaultUserName;
    std::function<QString(int)> MeasurementFileName;        // the downloaded data file of StorageFiles(index)
    std::function<QString(int)> MeasurementInfoXMLFileName; // its measurement information file
    std::function<void(const QString &)> DisplayErrorMessage;
    std::function<QDateTime()> Now; // the local clock
    std::function<void()> DoEvents; // run once after the information file is saved
};

// The export settings dialog without its widgets: the working copy of the export settings for one
// measurement, the tabs, what the panel shows, and OK and Cancel with the handshake to the engine.
// Every control writes its change into WorkingSettings at once.
class ExportSettingsController {
public:
    // Form_Load: value tables, display orders, templates, handshake (-1, 0).
    ExportSettingsController(DataExport &engine, ExportSettingsEnvironment env);

    static constexpr int FileValueCount = 41;
    static constexpr int ResultListValueCount = 32;
    static const std::array<qint16, 39> FileValueOrder;
    static const std::array<qint16, 32> ResultListValueOrder;

    // --- Called by the engine ---
    void Measurement(int index);
    void UpdateDataExportSettings();
    // The start time dialog's answers.
    void MeasurementStartTime(const QDateTime &value);
    void Enable(bool enabled);

    // --- Form events ---
    void OKButton_Click();
    void CancelButton_Click();
    void Form_Unload(); // also the close box; runs once
    void cMeasurementInfo_OnError(int number);

    // Tabs and files.
    void SelectTab(int position); // 0-based, runs the tab's click handling
    void RebuildExportTabs();
    // The tabs of the strip with the given number of history-data files.
    static std::vector<ExportTab> TabsFor(int numberOfFiles);
    int AddExportFile();
    int RemoveExportFile(int fileNumber);
    void CommandBarClick(const QString &key);

    // The panel.
    void EnableExportTarget(bool enabled);
    void ExportEnabledClicked(bool checked);
    void ExportModeChanged(int index);
    void WorkSheetLostFocus(const QString &text);
    void StoreValidInfoClicked(bool checked);
    void SelectPathClicked();
    void ClearPathClicked();
    // The text the name box shows when it gets the focus.
    QString FileNameGotFocus(const QString &text) const;
    void FileNameLostFocus(const QString &text);
    void IncludeMeasurementIDClicked(bool checked);
    void IncludeTimeClicked(bool checked);
    void IncludeSerialNumberClicked(bool checked);
    void TabSeparationClicked(bool checked);
    void SetTimeClicked();
    // The start time the Set Time button offers.
    QDateTime SetTimePreset() const;

    // The name before its last full stop, followed by the extension.
    static QString ReplaceFileExtension(const QString &name, const QString &extension);
    // Whether the position names an item of the list.
    static bool HasIndexProperty(const std::vector<ValueListItem> &list, int index);

    // The value lists.
    void IncludeValue();
    void ExcludeValue();
    void MoveUp();
    void MoveDown();
    // The interval button follows the item (the selected one, or the one under the mouse).
    void EnableChangeExportInterval(int exportedItem);

    // The export-interval pop-up of one value.
    struct IntervalPopup {
        int ValueId = -1;
        std::vector<std::pair<QString, int>> Rows; // name, week table row
        int Selected = -1;                         // none when the current interval is not offered
        int HeightTwips = 0;
    };
    // Fills the pop-up for a value; topTwips is where it starts within the form, formHeightTwips the
    // form's height, which the pop-up keeps 1000 twips away from.
    IntervalPopup FillExportIntervalList(int valueId, int topTwips, int formHeightTwips) const;
    // The value whose pop-up the button or a right click in the interval column opens; -1 for none.
    int ChangeExportIntervalRequest() const;
    int RightClickRequest(int exportedItem, bool inIntervalColumn) const;
    // Stores the row chosen in the pop-up for every exported item of the value.
    void ApplyExportInterval(int valueId, int weekRow);

    // May the value take another export interval than its natural one.
    static bool CanChangeExportInterval(int valueId) { return ::CanChangeExportInterval(valueId); }
    // The export-interval cell of a history value with natural row N exported at row E.
    ValueListItem ExportIntervalCell(int natural, int exportInterval) const;
    // The week table row of the value's own storage interval.
    int NaturalExportInterval(int valueId) const;
    // Whether this measurement offers the history value, or the result-list column: the dialog lists it.
    bool OffersFileValue(int valueId) const;
    bool OffersResultListColumn(int columnId) const;
    // The export interval the dialog gives an offered history value stored with storedInterval: the stored one
    // where this measurement can take it, else the natural one.
    int WorkingExportInterval(int valueId, int storedInterval) const;
    // What OK keeps of a list as the user set it (stored, 1..n) with the dialog's edited list: the edited list,
    // and after the offered value each one followed, every stored value this measurement could not offer. An
    // export interval left as the dialog gave it keeps the stored one this measurement could not take.
    std::vector<ExportValueEntry> KeptValueList(const std::vector<ExportValueEntry> &stored,
                                                const ExportFileSettings &edited, bool history) const;

    // --- State (the form's data) ---
    DataExportSettings WorkingSettings;
    // The user's whole value list of each history-data file of WorkingSettings (numbered as its Files) and of the
    // result list: the lists of WorkingSettings are what this measurement offers of them, and OK keeps the rest.
    std::vector<std::vector<ExportValueEntry>> StoredFileValues;
    std::vector<ExportValueEntry> StoredResultListColumns;
    // What this measurement, with the others of its request, offers (Measurement sets it).
    ExportOffer Offer;
    std::array<ExportValueInfo, FileValueCount> FileValueInfo{};
    std::array<ExportValueInfo, ResultListValueCount> ResultListValueInfo{};
    ExportFileSettings XmlFileTemplate;
    ExportFileSettings CsvFileTemplate;
    int MeasurementIndex = 0;
    StorageFileRecord MeasurementRecord;
    qint16 FileNameCounter = 0;

    int CurrentFileNumber = 0;
    int CurrentTabKind = 0;
    bool PanelUpdating = false;
    QString CurrentFolder;
    QString CurrentFileName;
    std::vector<qint16> ValueListRow;

    std::vector<ExportTab> Tabs;
    int SelectedTab = -1;
    ExportPanelState Panel;
    std::vector<ValueListItem> NotExportedValues;
    std::vector<ValueListItem> ExportedValues;
    int NotExportedSelected = -1;
    int ExportedSelected = -1;

    // The form's side: opens the start time dialog with a preset; closes the form; the window the folder
    // dialog stands over.
    std::function<void(const QDateTime &)> ShowTimeSelection;
    std::function<void()> UnloadForm;
    QWidget *Window = nullptr;

    // The measurement's IntervalColumn, 1 or 2.
    int IntervalColumn() const;
    // The preset of the start time dialog for a measurement without a known start: the data file's
    // creation time (now when there is none) less the measurement's duration.
    QDateTime StartTimePreset() const;
    // The record's duration: the measured time of its decoded result, 0 without one.
    qint32 DurationSeconds() const;
    const ExportSettingsEnvironment &Environment() const { return m_env; }
    DataExport &Engine() { return m_engine; }

private:
    // A history-data file as Add File makes it, the k-th default name.
    ExportFileSettings newExportFile(int k) const;
    void showTab();
    void showRevisorSettings();
    void showResultSettings();
    void showResultListSettings();
    void showExportFileSettings(int n);
    void fillModeItems(bool revisor, int exportMode);
    void setLayoutA(bool idTimeEnabled, bool valuesVisible);
    // Shared steps 1 to 9 of the show procedures for kinds 3 to 5.
    void showTargetCommon(qint16 exportMode, const QString &workSheet, qint16 storeValidInfo, QString &path,
                          const QString &fileTitle, const QString &spreadSheetPath, const QString &spreadSheetTitle,
                          const FileNameAdditions &additions, qint16 enabled, bool resultList);
    void showFolder();
    void showExportFileName();
    const FileNameAdditions *currentAdditions() const;
    ExportFileSettings *currentFile();
    ValueListItem exportedItem(const ExportValueEntry &entry, const ValueListItem &available) const;
    void markFile();
    void setModeFolder(const QString &folder);
    // True, with the user told, when folder may not become a target's folder (ExportFolderFault).
    bool folderRefused(const QString &folder);
    QString modeFolder(const ExportFileSettings &f) const;
    void showModeChange();
    void setAdditionFlag(qint16 FileNameAdditions::*flag, bool checked, bool idOrTime);
    int orderedPosition(const std::vector<ValueListItem> &list, int valueId) const;
    void setRemoveFile(bool enabled);

    DataExport &m_engine;
    ExportSettingsEnvironment m_env;
    bool m_unloaded = false;
};
