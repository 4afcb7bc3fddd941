/*
 * Runs one recorded export case again without a window and brings its files to a folder.
 * RunExportSample checks the sample, sets up temporary program folders, makes a copy of
 * settings.reg the run's registry, turns context.json into a device state and one measurement
 * record, and calls the export driver until it reports an end. SampleExportView takes the window's
 * place: it keeps the messages and answers the settings dialog. StoreExportSettings goes the other
 * way and writes settings into a registry, so its key and value names must stay those the load
 * reads. The output files are staged first and committed together at the end.
 */
#include "export-sample/ExportSampleRun.h"

#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportSettings.h"
#include "export/ExportView.h"
#include "export/ExportWriters.h"
#include "exportui/ExportSettingsController.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "setup/ChoiceTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace {

// One section's writes, the mirror of the settings load's reads.
class SampleSettingsWriter {
public:
    // The writer keeps a reference, so the registry must outlive it. The section is the full key
    // path below HKEY_CURRENT_USER.
    SampleSettingsWriter(cRegistry &registry, QString section) : m_reg(registry), m_section(std::move(section)) {}
    // All four fields are set before each SetValue, because cRegistry is addressed through its own
    // state and several writers share one object. StoreExportSettings has up to three writers
    // alive at once; a field left over from another would send the value to the wrong section.
    void put(const char *name, long type, const QVariant &v) {
        m_reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        m_reg.SectionKey = m_section;
        m_reg.ValueKey = QString::fromLatin1(name);
        m_reg.ValueType = type;
        m_reg.SetValue(v);
    }
    // A non-zero value is stored as 1, so a true held as -1 is written as 1 too.
    void flag(const char *name, qint16 v) { put(name, RegistryStore::REG_DWORD, qint32(v ? 1 : 0)); }
    // Widened with its sign: -1 goes in as a 32-bit -1, not as 65535.
    void number(const char *name, qint16 v) { put(name, RegistryStore::REG_DWORD, qint32(v)); }
    void text(const char *name, const QString &v) { put(name, RegistryStore::REG_SZ, v); }

private:
    cRegistry &m_reg;
    QString m_section;
};

// The additions lie in a subkey of the section they belong to, such as Result\FileNameAdditions.
// The caller's own writer stays usable afterwards, since put names its section anew for each
// value.
void sampleAdditions(cRegistry &reg, const QString &section, const FileNameAdditions &a) {
    SampleSettingsWriter w(reg, section + QStringLiteral("\\FileNameAdditions"));
    w.flag("MeasurementIdentifier", a.MeasurementIdentifier);
    w.flag("MeasurementTime", a.MeasurementTime);
    w.flag("SerialNumber", a.SerialNumber);
}

void sampleValueList(SampleSettingsWriter &w, const ExportFileSettings &f, bool history) {
    w.number("NumberOfValues", f.NumberOfValues);
    QByteArray ids, intervals;
    // Values is counted from 1 and entry 0 is skipped, so three values need a vector of size four.
    // The check against the size keeps a larger NumberOfValues from reading past the end.
    for (int i = 1; i <= f.NumberOfValues && size_t(i) < f.Values.size(); ++i) {
        // One byte for each value: the position in the binary data is the value's place in the
        // list, and only the low eight bits of the id are kept.
        ids.append(char(f.Values[size_t(i)].ValueId));
        intervals.append(char(f.Values[size_t(i)].ExportInterval));
    }
    w.put("ValueConfiguration", RegistryStore::REG_BINARY, ids);
    // Both byte strings are built in the same loop, so byte n of the intervals belongs to byte n
    // of the ids.
    if (history)
        w.put("ValueInterval", RegistryStore::REG_BINARY, intervals);
}

// Serves the numbered File sections and ResultList alike. They differ only in history, which
// decides whether ValueInterval is written.
void sampleFileSection(cRegistry &reg, const QString &section, const ExportFileSettings &f, bool history) {
    SampleSettingsWriter w(reg, section);
    w.flag("ExportEnabled", f.ExportEnabled);
    sampleValueList(w, f, history);
    w.number("ExportMode", f.ExportMode);
    w.flag("StoreValidInfo", f.StoreValidInfo);
    w.text("SpreadSheetTitle", f.SpreadSheetTitle);
    w.text("WorkSheetTitle", f.WorkSheetTitle);
    w.text("Path", f.Path);
    w.text("FileTitle", f.FileTitle);
    sampleAdditions(reg, section, f.FileNameAdditions);
}

// A value that is missing or no object gives 0 seconds and fraction 0. The fraction is cut to
// eight bits, so it has to lie in 0 to 255.
DeviceTime sampleTime(const QJsonValue &v) {
    const QJsonObject o = v.toObject();
    return {o.value(QStringLiteral("Seconds")).toInt(), quint8(o.value(QStringLiteral("Fraction")).toInt())};
}

// Fills a container of fixed size from a JSON array. With three places and the array [5, 7], the
// first two become 5 and 7 and the third keeps what it held; surplus array elements are ignored.
// An element that is no number gives 0, and a fraction is cut off for integer targets.
template <typename Array> void sampleNumbers(const QJsonValue &v, Array &out) {
    const QJsonArray a = v.toArray();
    for (size_t i = 0; i < out.size() && i < size_t(a.size()); ++i)
        out[i] = typename Array::value_type(a.at(qsizetype(i)).toDouble());
}

// The export window without its widgets: the settings dialog's controller is prepared as the engine
// prepares it and answered with OK at once.
class SampleExportView : public ExportView {
public:
    // Set after construction, because the DataExport needs the view first. It must be set before
    // the dialog is shown, where it is dereferenced.
    DataExport *engine = nullptr;
    ExportSettingsEnvironment dialogEnvironment;
    // Kept so that ProgressBarValue gives back what was last displayed, as a real bar would.
    int progress = 0;
    // Collects the texts of the view and of the dialog in the order they come; RunExportSample
    // hands them on in its error text.
    QStringList messages;
    void DisplayProgressBar(int percent) override { progress = percent; }
    int ProgressBarValue() override { return progress; }
    void DisplayTempFileState(int, int) override {}
    void DisplayErrorMessage(const QString &text) override { messages << text; }
    void ShowExportSettingsDialog(int index) override {
        // The controller lives for this one call. The order is that of a user's visit: choose the
        // measurement, bring the settings up to date, press OK, close. OK must come after the
        // update, so that it confirms the settings of this measurement.
        ExportSettingsController dialog(*engine, dialogEnvironment);
        dialog.Measurement(index);
        dialog.UpdateDataExportSettings();
        dialog.OKButton_Click();
        dialog.Form_Unload();
    }
};

} // namespace

// Writes the general values into the base key, then one subkey for each kind of export. Values
// already in the registry that are not named here stay as they are, so a clean sample needs an
// empty registry to start from.
void StoreExportSettings(cRegistry &reg, const DataExportSettings &s) {
    const QString base = QString::fromLatin1(ExportSettingsKey);
    SampleSettingsWriter key(reg, base);
    key.text("Version", QStringLiteral("1.1.0"));
    key.number("NumberOfFiles", s.NumberOfFiles);
    {
        const QString section = base + QStringLiteral("\\Revisor");
        SampleSettingsWriter w(reg, section);
        w.flag("ExportEnabled", s.Revisor.ExportEnabled);
        w.flag("StoreValidInfo", s.Revisor.StoreValidInfo);
        w.text("Path", s.Revisor.Path);
        w.text("FileTitle", s.Revisor.FileTitle);
        sampleAdditions(reg, section, s.Revisor.FileNameAdditions);
    }
    {
        const QString section = base + QStringLiteral("\\Result");
        SampleSettingsWriter w(reg, section);
        const ExportResultSettings &r = s.Result;
        w.flag("ExportEnabled", r.ExportEnabled);
        w.number("ExportMode", r.ExportMode);
        w.flag("StoreValidInfo", r.StoreValidInfo);
        w.text("SpreadSheetTitle", r.SpreadSheetTitle);
        w.text("WorkSheetTitle", r.WorkSheetTitle);
        w.text("Path", r.Path);
        w.text("FileTitle", r.FileTitle);
        w.flag("UseTabSeparation", r.UseTabSeparation);
        sampleAdditions(reg, section, r.FileNameAdditions);
    }
    // Files is counted from 1 like the key names: with NumberOfFiles 2 the sections are File1 and
    // File2, taken from entries 1 and 2, and the vector needs three entries. Entry 0 is never
    // written.
    for (int n = 1; n <= s.NumberOfFiles && size_t(n) < s.Files.size(); ++n)
        sampleFileSection(reg, base + QStringLiteral("\\File%1").arg(n), s.Files[size_t(n)], true);
    sampleFileSection(reg, base + QStringLiteral("\\ResultList"), s.ResultList, false);
}

// Builds the record field by field. The JSON names are not always those of the members: CrcPresent
// fills ResultCrcPresent and LAEMode fills LAEWeighting, so a renamed member must not change the
// name looked up here.
StorageFileRecord ExportSampleRecordFromJson(const QJsonObject &o) {
    // A missing name gives 0. So does a number with a fraction or one outside the range of int,
    // because toInt then falls back to its default.
    const auto i = [&o](const char *name) { return o.value(QString::fromLatin1(name)).toInt(); };
    const auto t = [&o](const char *name) { return o.value(QString::fromLatin1(name)).toString(); };
    StorageFileRecord r;
    // A reference into r, not a copy: what is written through v below is part of the record that
    // is returned.
    MeasurementResultRecord &v = r.ResultValues;
    r.FileID = i("FileNumber");
    r.MeasurementID = i("MeasurementID");
    r.FileSize = i("FileSize");
    r.StartTime = i("MeasurementStartTime");
    r.DataEndTime = sampleTime(o.value(QStringLiteral("DataEndTime")));
    r.DataEndTimeValid = i("DataEndTimeValid");
    r.DataMeasurementTime = sampleTime(o.value(QStringLiteral("DataMeasurementTime")));
    r.DataMeasurementTimeValid = i("DataMeasurementTimeValid");
    r.LAEWeighting = i("LAEMode");
    r.ThirdOctaveSpectrum = i("ThirdOctaveMode");
    r.ConfigurationFlag2 = i("CalibrationActive");
    r.AbsoluteStartTime = i("AbsoluteTime");
    r.SpectrumWeighting = i("SpectrumWeighting");
    r.HourSynchronisation = i("SynchronisationActive");
    r.FirmwareWord = i("FirmwareWord");
    r.PreamplifierSerial = i("PreamplifierSerial");
    r.MicrophoneSerial = i("MicrophoneSerial");
    r.MicrophoneConnection = i("MicrophoneConnection");
    r.MicrophoneSensitivity = float(o.value(QStringLiteral("MicrophoneSensitivity")).toDouble());
    r.InfoItem7 = i("InfoItem7");
    r.PreamplifierWarning = i("PreamplifierWarning");
    r.DataCrcPresent = i("DataCrcPresent");
    r.DataCrcOk = i("DataCrcOk");
    r.StorageIntervalColumn = i("StorageIntervalColumn");
    sampleNumbers(o.value(QStringLiteral("PeakThreshold")), r.PeakThreshold);
    sampleNumbers(o.value(QStringLiteral("LAFnPercent")), r.LAFnPercent);
    r.StorageFileFlags = i("StatusFlags");
    r.ResultAvailable = i("ResultAvailable");
    r.ResultCrcPresent = i("CrcPresent");
    r.ResultCrcValid = i("CrcOk");
    v.OverflowCode = qint16(i("Overflow"));
    v.UnderrangeCode = qint16(i("Underrange"));
    v.PresentMask = i("ResultPresence");
    v.RecordFlags = qint16(i("ResultExtraFlags"));
    v.Time = sampleTime(o.value(QStringLiteral("ResultMeasurementTime")));
    // Pairs each JSON name with the member it fills, so that one loop reads the levels. The
    // pointers lead into r and are used only while it is alive here.
    const std::pair<const char *, qint16 *> levels[] = {
        {"ResultLAFmax", &v.LAFmax}, {"ResultLAFmin", &v.LAFmin},
        {"ResultLASmax", &v.LASmax}, {"ResultLASmin", &v.LASmin},
        {"ResultLAImax", &v.LAImax}, {"ResultLCpeak", &v.LCpeak},
        {"ResultLApeak", &v.LApeak}, {"ResultLAeq", &v.LAeq},
        {"ResultLAE", &v.LAE},       {"ResultLAFT", &v.LAFT},
        {"ResultLAFTeq", &v.LAFTeq}, {"ResultLAFTeqDiff", &v.LAFTeq_LAeq},
        {"ResultLAIeq", &v.LAIeq},   {"ResultLAIeqDiff", &v.LAIeq_LAeq},
        {"ResultLCFmax", &v.LCFmax}, {"ResultLCFmin", &v.LCFmin},
        {"ResultLCeq", &v.LCeq},     {"ResultLCeqDiff", &v.LCeq_LAeq}};
    // The number is narrowed to 16 bits; a level absent from the JSON becomes 0.
    for (const auto &[name, field] : levels)
        *field = qint16(i(name));
    // The record has three separate members where the JSON has one array. The array starts at
    // zero, so an entry the JSON lacks ends as 0 and not as a leftover.
    std::array<qint32, 3> peaks{};
    sampleNumbers(o.value(QStringLiteral("ResultPeakTime")), peaks);
    v.LCpeakAbove1 = peaks[0];
    v.LCpeakAbove2 = peaks[1];
    v.LCpeakAbove3 = peaks[2];
    std::array<qint16, 3> lafn{};
    sampleNumbers(o.value(QStringLiteral("ResultLAFn")), lafn);
    v.LAFn1 = lafn[0];
    v.LAFn2 = lafn[1];
    v.LAFn3 = lafn[2];
    v.SpectrumKind = qint16(i("SpectrumMode"));
    sampleNumbers(o.value(QStringLiteral("ThirdOctaveSpectrum")), v.ThirdOctaveLevels);
    sampleNumbers(o.value(QStringLiteral("OctaveSpectrum")), v.OctaveLevels);
    v.RecordingBreakTime = sampleTime(o.value(QStringLiteral("RecordingBreakTime")));
    sampleNumbers(o.value(QStringLiteral("IntervalCodes")), r.StorageIntervals);
    r.SmallestIntervalCode = i("SmallestIntervalCode");
    r.Operator = t("MeasurementOperator");
    r.Description = t("MeasurementDescription");
    r.Location = t("MeasurementLocation");
    const QJsonValue corrected = o.value(QStringLiteral("CorrectedMeasurementTime"));
    // Set only when the JSON holds a number. Otherwise the member keeps its initial value, so a
    // missing time is not turned into a time of 0.
    if (corrected.isDouble())
        r.CorrectedStartTime = corrected.toDouble();
    return r;
}

namespace {

// Copies a regular file whole, or leaves the target as it was; a pipe or device is never waited on. error names the
// file that could not be read or written.
bool copyRegularFile(const QString &from, const QString &to, QString &error) {
    QFile source(from);
    if (!OpenRegularFile(source, QIODevice::ReadOnly, &error))
        return false;
    const QByteArray bytes = source.readAll();
    // readAll returns the bytes it got before an error as well, so only this check keeps a
    // half-read file from being written as a whole one.
    if (source.error() != QFileDevice::NoError) {
        error = from + QStringLiteral(": ") + source.errorString();
        return false;
    }
    QString why;
    // The reason is taken in a string of its own, so that error can name the target together with
    // the cause.
    if (WriteFileAtomically(to, bytes, &why))
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(to, why);
    return false;
}

// Why the sample's settings, as the run's registry read them, are not the settings the case ran with; "" when they
// are. Read otherwise, the run would export with the defaults in their place: other files than the case's.
QString unreadSettings(const QString &settingsFile, const RegistryStore &store) {
    // The checks go from the whole to the part: first a file set aside as no settings file, then
    // one that could not be read, and last single lines. The dropped lines count only once the
    // first two are ruled out.
    if (!store.movedAsidePath().isEmpty())
        return settingsFile + QStringLiteral(" is no settings file (no REGEDIT4 header, or too large)");
    if (!store.notAFileReason().isEmpty())
        return settingsFile + QStringLiteral(" cannot be read: ") + store.notAFileReason();
    const std::vector<RegistryStore::DroppedLine> &dropped = store.droppedLines();
    if (dropped.empty())
        return QString();
    QStringList lines;
    for (const RegistryStore::DroppedLine &line : dropped)
        lines << QString::number(line.number);
    return QStringLiteral("%1 cannot be read whole: line %2 cannot be read")
        .arg(settingsFile, lines.join(QStringLiteral(", ")));
}

} // namespace

// The cheap checks of the sample come first, then the run in temporary folders, then the copying.
// Callers must go by the return value: error can hold messages of the export even when the result
// is 1.
int RunExportSample(const QString &sampleDir, const QString &outDir, QString &error) {
    // Told before the export runs: the files would have nowhere to go.
    if (const QFileInfo out(outDir); out.exists() && !out.isDir()) {
        error = outDir + QStringLiteral(" is not a folder");
        return -1;
    }
    QFile contextFile(sampleDir + QStringLiteral("/context.json"));
    if (!OpenRegularFile(contextFile, QIODevice::ReadOnly, &error)) {
        // The argument is read before error is assigned, so the cause given by OpenRegularFile
        // ends up in the brackets.
        error = QStringLiteral("no context.json in %1 (%2)").arg(sampleDir, error);
        return -1;
    }
    QJsonParseError parsed;
    const QJsonDocument contextJson = QJsonDocument::fromJson(contextFile.readAll(), &parsed);
    // Two failures with two texts: JSON that does not parse, told with its byte offset, and valid
    // JSON such as [1, 2] whose top level is no object.
    if (parsed.error != QJsonParseError::NoError || !contextJson.isObject()) {
        error = parsed.error != QJsonParseError::NoError
                    ? QStringLiteral("%1/context.json cannot be read: %2 at byte %3")
                          .arg(sampleDir, parsed.errorString())
                          .arg(parsed.offset)
                    : QStringLiteral("%1/context.json cannot be read: it holds no object").arg(sampleDir);
        return -1;
    }
    const QJsonObject context = contextJson.object();
    // Without the settings the case ran with, the run would export with the defaults: other files than the case's.
    if (!QFileInfo(sampleDir + QStringLiteral("/settings.reg")).isFile()) {
        error = QStringLiteral("%1 holds no settings.reg: the export settings the case ran with are not known")
                    .arg(sampleDir);
        return -1;
    }
    // In the system's temporary folder as the program takes it: a TMPDIR naming no folder means /tmp, not "/".
    QTemporaryDir home(Folders::SystemTempFolder() + QStringLiteral("/kerno-export-sample-XXXXXX"));
    if (!home.isValid()) {
        error = QStringLiteral("no temporary folder");
        return -1;
    }
    const QString root = home.path();
    AppContext ctx;
    ctx.AppDataFolder = root + QStringLiteral("/appdata");
    ctx.LogFolder = root + QStringLiteral("/log");
    ctx.TempFolder = root + QStringLiteral("/temp");
    ctx.DocumentsFolder = root + QStringLiteral("/documents");
    const QString exportFolder = root + QStringLiteral("/export");
    // TempFolder is missing from this list on purpose: it is made by the call below, with its own
    // access rights.
    for (const QString &d : {ctx.AppDataFolder, ctx.LogFolder, ctx.DocumentsFolder, exportFolder})
        QDir().mkpath(d);
    Folders::MakePrivateFolder(ctx.TempFolder); // as the program's start makes it: of this user alone
    // The sample's settings.reg is a registry file of its own: it becomes the run's registry.
    const QString registryFile = root + QStringLiteral("/registry.reg");
    // The run works on a copy, so whatever is written to the registry during the export leaves the
    // sample's settings.reg as it was.
    if (!copyRegularFile(sampleDir + QStringLiteral("/settings.reg"), registryFile, error))
        return -1;
    QFile::setPermissions(registryFile, QFile::ReadOwner | QFile::WriteOwner);
    ctx.registryStore = std::make_unique<RegistryStore>(registryFile);
    // Asked right after the store has been created from the copy, before anything takes settings
    // from it. The message names the sample's file, since the copy's path is gone after the run.
    if (const QString why = unreadSettings(sampleDir + QStringLiteral("/settings.reg"), *ctx.registryStore);
        !why.isEmpty()) {
        error = why;
        return -1;
    }

    const QJsonObject regional = context.value(QStringLiteral("Regional")).toObject();
    // Filled by position: decimal separator, list separator, short date format. The sample's own
    // values are used, so the machine's locale does not enter here.
    ctx.Regional = {regional.value(QStringLiteral("DecimalSeparator")).toString(),
                    regional.value(QStringLiteral("ListSeparator")).toString(),
                    regional.value(QStringLiteral("ShortDateFormat")).toString()};
    const QJsonObject device = context.value(QStringLiteral("Device")).toObject();
    const int deviceType = device.value(QStringLiteral("DeviceType")).toInt();
    const int serial = device.value(QStringLiteral("DeviceSerialNumber")).toInt();
    const int firmware = device.value(QStringLiteral("FirmwareVersion")).toInt();

    LinkRecords records;
    ChoiceTables choices;
    choices.Build();
    SampleExportView view;
    DataExport engine{ctx, records, choices, view};
    // Closes the circle: the engine was built with the view, and the view needs the engine to open
    // the dialog.
    view.engine = &engine;
    ProgramExportWriters writers{engine};
    // Builds a new context at each call, with ctx by reference and the device numbers by value.
    const auto localFiles = [&ctx, serial, firmware, deviceType] {
        return LocalFileContext{ctx, serial, {}, firmware, deviceType, {}};
    };
    ExportDriver driver{engine, writers, localFiles};
    // The same folder is given to the dialog below. It is the only folder searched for export
    // files after the run, so both must stay equal.
    engine.DefaultExportPath = [exportFolder] { return exportFolder; };
    records.DeviceState.DeviceType = qint16(deviceType);
    records.DeviceState.DeviceSerialNumber.Value = serial;
    records.DeviceState.HardwareRevision.Value = device.value(QStringLiteral("HardwareRevision")).toString();
    records.DeviceState.FirmwareVersionText = device.value(QStringLiteral("FirmwareVersionText")).toString();
    records.DeviceState.FirmwareBuild.Value = device.value(QStringLiteral("FirmwareBuild")).toInt();
    // The number holds the main version in the hundreds: 213 becomes 2 and 13.
    records.DeviceState.FirmwareVersion.Value = {qint16(firmware / 100), qint16(firmware % 100)};
    const QString preset = context.value(QStringLiteral("SidecarPreset")).toString();
    // An empty or missing preset leaves the engine's own in force; the program version below is
    // treated alike.
    if (!preset.isEmpty())
        engine.Sidecar.Preset = preset;
    const QString version = context.value(QStringLiteral("ProgramVersion")).toString();
    if (!version.isEmpty())
        engine.Sidecar.ProgramVersion = version;
    // The format asks for a literal T and for milliseconds. Text that does not fit gives an
    // invalid clock: the engine then keeps its own, and the dialog takes the current time.
    const QDateTime clock = QDateTime::fromString(context.value(QStringLiteral("Clock")).toString(),
                                                  QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (clock.isValid())
        engine.Sidecar.Clock = [clock] { return clock; };
    ExportSettingsEnvironment &dialog = view.dialogEnvironment;
    dialog.DefaultExportPath = exportFolder;
    dialog.DefaultUserName = [] { return QString(); };
    // The records are looked up when the dialog calls, not now, so the measurement put into the
    // list further down is found.
    dialog.MeasurementFileName = [&localFiles, &records](int i) {
        return GetTmpMeasurementFileName(localFiles(), records.Storage.StorageFiles, i);
    };
    dialog.MeasurementInfoXMLFileName = [&localFiles, &records](int i) {
        return GetTmpMeasurementInfoXMLFileName(localFiles(), records.Storage.StorageFiles, i);
    };
    dialog.DisplayErrorMessage = [&view](const QString &text) { view.messages << text; };
    dialog.Now = [clock] { return clock.isValid() ? clock : QDateTime::currentDateTime(); };
    // Comes after the registry and the default folder are in place, and before the driver's first
    // step, which works with the loaded settings.
    engine.LoadExportSettings();

    StorageFileRecord record = ExportSampleRecordFromJson(context.value(QStringLiteral("Measurement")).toObject());
    // Not yet exported here: the mark is the run's own result.
    record.StorageFileFlags &= ~StatusExported;
    // The list is counted from 1: an empty record fills entry 0 so that the measurement gets index
    // 1, which the file name calls and the driver use below.
    records.Storage.StorageFiles.assign(1, StorageFileRecord{});
    records.Storage.StorageFiles.push_back(record);
    const StorageFileList &files = records.Storage.StorageFiles;
    const LocalFileContext lf = localFiles();
    for (const QString &local :
         {GetTmpMeasurementFileName(lf, files, 1), GetTmpResultFileName(lf, files, 1),
          GetTmpMeasurementInfoFileName(lf, files, 1), GetTmpMeasurementInfoXMLFileName(lf, files, 1)}) {
        // The sample holds its inputs flat, under the bare names the program would give them; the
        // folder part comes from the temporary tree. An input that is absent is passed over here,
        // and only the data file is demanded afterwards.
        const QString input = sampleDir + QLatin1Char('/') + QFileInfo(local).fileName();
        if (QFile::exists(input)) {
            QDir().mkpath(QFileInfo(local).path());
            if (!copyRegularFile(input, local, error))
                return -1;
        }
    }
    // Only a case the export driver ran holds the data file under the program's own name. The writers' own
    // cases (history, result report, result list) ran one writer on a state set up in the test, their data
    // under a name of the case or events and lists instead; the driver would export something else.
    const QString dataFile = GetTmpMeasurementFileName(lf, files, 1);
    if (!QFile::exists(dataFile)) {
        error = QStringLiteral("%1 holds no measurement data file %2: only the export driver's samples can be run "
                               "again, not a single writer's (history, result report, result list)")
                    .arg(sampleDir, QFileInfo(dataFile).fileName());
        return -1;
    }
    // A settings.reg can be read without a fault and still lack this key; the export would then
    // run on defaults.
    if (!ctx.registryStore->keyExists(RegistryStore::HKEY_CURRENT_USER, QString::fromLatin1(ExportSettingsKey))) {
        error = QStringLiteral("%1/settings.reg holds no export settings (key %2)")
                    .arg(sampleDir, QString::fromLatin1(ExportSettingsKey));
        return -1;
    }

    int index = 1;
    bool autoExport = true;
    engine.ExportSettingsDialogState = {0, 1};
    int result = 0;
    // Each call is one step, and 0 means that the export goes on. The limit of ten million steps
    // turns an export that never ends into an error instead of a hang.
    for (long tick = 0; tick < 10000000 && result == 0; ++tick)
        result = driver.ExportMeasurement(index, autoExport);
    if (result == 0) {
        error = QStringLiteral("the export did not end");
        return -1;
    }
    // Added whatever the result is, one message to a line, so that warnings of a successful export
    // are seen too.
    for (const QString &m : view.messages)
        error += (error.isEmpty() ? QString() : QStringLiteral("\n")) + m;

    QStringList produced;
    // Only files directly in the folder are taken. The log lies elsewhere and is appended last, so
    // it is also committed last.
    for (const QString &f : QDir(exportFolder).entryList(QDir::Files))
        produced << exportFolder + QLatin1Char('/') + f;
    const QString log = GetTmpMeasurementLogFileName(lf, files, 1);
    if (QFile::exists(log))
        produced << log;
    // Adds the reason below the messages already there instead of replacing them, and returns -1
    // so that a caller can fail in one statement.
    const auto told = [&error](const QString &why) {
        error += (error.isEmpty() ? QString() : QStringLiteral("\n")) + why;
        return -1;
    };
    // Every target is looked at before the first is written: a refused one leaves no new file beside it, nor a log
    // that tells of an export done.
    for (const QString &p : produced)
        if (QString why; !MayWriteFile(outDir + QLatin1Char('/') + QFileInfo(p).fileName(), &why))
            return told(QStringLiteral("cannot write ") + why);
    if (!QDir().mkpath(outDir) || !QFileInfo(outDir).isDir())
        return told(QStringLiteral("cannot make the folder ") + outDir);
    // Written whole beside their targets first, and put in their places only once every one is complete.
    std::vector<std::unique_ptr<QSaveFile>> staged;
    for (const QString &p : produced) {
        const QString target = outDir + QLatin1Char('/') + QFileInfo(p).fileName();
        QFile source(p);
        QString why;
        if (!OpenRegularFile(source, QIODevice::ReadOnly, &why))
            return told(why);
        const QByteArray bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            return told(p + QStringLiteral(": ") + source.errorString());
        auto file = std::make_unique<QSaveFile>();
        AimSaveFile(*file, target);
        // A short write counts as a failure, so a full disk is noticed here, before any target is
        // replaced.
        if (!file->open(QIODevice::WriteOnly) || file->write(bytes) != bytes.size())
            return told(QStringLiteral("cannot write %1: %2").arg(target, file->errorString()));
        staged.push_back(std::move(file));
    }
    // Each pass above adds one staged file or returns, so staged[i] belongs to produced[i]. After
    // a failed commit the loop stops: files already committed stay, the others are discarded.
    for (size_t i = 0; i < staged.size(); ++i)
        if (QString why; !CommitSaveFile(*staged[i], &why)) {
            result = told(QStringLiteral("cannot write %1: %2")
                              .arg(outDir + QLatin1Char('/') + QFileInfo(produced[qsizetype(i)]).fileName(), why));
            break;
        }
    // The driver's result is passed on even if it is not 1; its files and log have been copied in
    // that case as well.
    return result;
}
