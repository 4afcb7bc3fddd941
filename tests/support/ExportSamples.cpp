/*
 * Records one export test case as a folder of files. The ExportSample constructor empties that
 * folder, so it comes before the calls that fill it; those share nothing but the folder's path and
 * can follow in whichever order the test needs. ExportSampleRecord turns the measurement record
 * into JSON, which the caller puts into the context that WriteContext saves. Files are copied and
 * settings are read at the moment of the call, so a later change to either does not reach the
 * sample.
 */
#include "support/ExportSamples.h"

#include "link/StorageFiles.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#ifndef KERNO_BUILD_DIR
// Without a build folder from the build system, the samples land below the process's current
// folder.
#define KERNO_BUILD_DIR "."
#endif

namespace {

constexpr const char *SettingsKey = "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench\\ExportSettings";

// Keeps the order, so index i in the JSON array is index i in the record. Elements pass through
// double, which holds 32-bit integers exactly.
template <typename Array>
QJsonArray numbers(const Array &values) {
    QJsonArray out;
    for (const auto v : values)
        out.append(double(v));
    return out;
}

QJsonObject deviceTime(const DeviceTime &t) {
    return {{QStringLiteral("Seconds"), t.Seconds}, {QStringLiteral("Fraction"), int(t.Fraction)}};
}

// Copies the key depth first, creating it before its values so that a key without values or
// subkeys is carried over too. It only adds or overwrites: whatever else the target already holds
// stays there.
void copyKey(RegistryStore &from, RegistryStore &to, const QString &key) {
    const quint32 root = RegistryStore::HKEY_CURRENT_USER;
    to.createKey(root, key);
    for (const QString &name : from.valueNames(root, key))
        if (const auto v = from.value(root, key, name))
            to.setValue(root, key, name, *v);
    for (const QString &sub : from.subKeys(root, key))
        copyKey(from, to, key + QLatin1Char('\\') + sub);
}

// QFile::copy refuses to overwrite, hence the removal first. The sources must therefore lie
// outside folder, or the removal would delete the source itself. Of two paths with the same file
// name, the later one wins.
void copyInto(const QStringList &paths, const QString &folder) {
    for (const QString &p : paths) {
        const QString target = folder + QLatin1Char('/') + QFileInfo(p).fileName();
        QFile::remove(target);
        QFile::copy(p, target);
    }
}

} // namespace

// Values go out as stored, without scaling: an LAeq of 65.21 dB is written as 6521. Several JSON
// names differ from the record's fields, such as CalibrationActive for ConfigurationFlag2, so
// renaming a field must leave the string alone.
QJsonObject ExportSampleRecord(const StorageFileRecord &r) {
    const MeasurementResultRecord &v = r.ResultValues;
    QJsonObject o;
    o[QStringLiteral("FileNumber")] = r.FileID;
    o[QStringLiteral("MeasurementID")] = r.MeasurementID;
    o[QStringLiteral("FileSize")] = r.FileSize;
    o[QStringLiteral("MeasurementStartTime")] = r.StartTime;
    o[QStringLiteral("DataEndTime")] = deviceTime(r.DataEndTime);
    o[QStringLiteral("DataEndTimeValid")] = r.DataEndTimeValid;
    o[QStringLiteral("DataMeasurementTime")] = deviceTime(r.DataMeasurementTime);
    o[QStringLiteral("DataMeasurementTimeValid")] = r.DataMeasurementTimeValid;
    o[QStringLiteral("LAEMode")] = r.LAEWeighting;
    o[QStringLiteral("ThirdOctaveMode")] = r.ThirdOctaveSpectrum;
    o[QStringLiteral("CalibrationActive")] = r.ConfigurationFlag2;
    o[QStringLiteral("AbsoluteTime")] = r.AbsoluteStartTime;
    o[QStringLiteral("SpectrumWeighting")] = r.SpectrumWeighting;
    o[QStringLiteral("SynchronisationActive")] = r.HourSynchronisation;
    o[QStringLiteral("FirmwareWord")] = r.FirmwareWord;
    o[QStringLiteral("PreamplifierSerial")] = r.PreamplifierSerial;
    o[QStringLiteral("MicrophoneSerial")] = r.MicrophoneSerial;
    o[QStringLiteral("MicrophoneConnection")] = r.MicrophoneConnection;
    o[QStringLiteral("MicrophoneSensitivity")] = double(r.MicrophoneSensitivity);
    o[QStringLiteral("InfoItem7")] = r.InfoItem7;
    o[QStringLiteral("PreamplifierWarning")] = r.PreamplifierWarning;
    o[QStringLiteral("DataCrcPresent")] = r.DataCrcPresent;
    o[QStringLiteral("DataCrcOk")] = r.DataCrcOk;
    o[QStringLiteral("StorageIntervalColumn")] = r.StorageIntervalColumn;
    o[QStringLiteral("PeakThreshold")] = numbers(r.PeakThreshold);
    o[QStringLiteral("LAFnPercent")] = numbers(r.LAFnPercent);
    o[QStringLiteral("StatusFlags")] = r.StorageFileFlags;
    o[QStringLiteral("ResultAvailable")] = r.ResultAvailable;
    o[QStringLiteral("CrcPresent")] = r.ResultCrcPresent;
    o[QStringLiteral("CrcOk")] = r.ResultCrcValid;
    o[QStringLiteral("Overflow")] = v.OverflowCode;
    o[QStringLiteral("Underrange")] = v.UnderrangeCode;
    // Written as a plain number: bits 0 and 6 set give 65. The levels below are written whatever
    // this mask holds.
    o[QStringLiteral("ResultPresence")] = v.PresentMask;
    o[QStringLiteral("ResultExtraFlags")] = v.RecordFlags;
    o[QStringLiteral("ResultMeasurementTime")] = deviceTime(v.Time);
    // The pair's type is qint16, so a wider value added to this table would be cut down without an
    // error.
    const std::pair<const char *, qint16> levels[] = {
        {"ResultLAFmax", v.LAFmax},     {"ResultLAFmin", v.LAFmin},         {"ResultLASmax", v.LASmax},
        {"ResultLASmin", v.LASmin},     {"ResultLAImax", v.LAImax},         {"ResultLCpeak", v.LCpeak},
        {"ResultLApeak", v.LApeak},     {"ResultLAeq", v.LAeq},             {"ResultLAE", v.LAE},
        {"ResultLAFT", v.LAFT},         {"ResultLAFTeq", v.LAFTeq},         {"ResultLAFTeqDiff", v.LAFTeq_LAeq},
        {"ResultLAIeq", v.LAIeq},       {"ResultLAIeqDiff", v.LAIeq_LAeq},  {"ResultLCFmax", v.LCFmax},
        {"ResultLCFmin", v.LCFmin},     {"ResultLCeq", v.LCeq},             {"ResultLCeqDiff", v.LCeq_LAeq}};
    for (const auto &[name, value] : levels)
        o[QString::fromLatin1(name)] = value;
    // Three separate fields become one array, with LCpeakAbove1 at index 0; the LAFn values below
    // follow the same pattern.
    o[QStringLiteral("ResultPeakTime")] = numbers(std::array<qint32, 3>{v.LCpeakAbove1, v.LCpeakAbove2, v.LCpeakAbove3});
    o[QStringLiteral("ResultLAFn")] = numbers(std::array<qint16, 3>{v.LAFn1, v.LAFn2, v.LAFn3});
    o[QStringLiteral("SpectrumMode")] = v.SpectrumKind;
    o[QStringLiteral("ThirdOctaveSpectrum")] = numbers(v.ThirdOctaveLevels);
    o[QStringLiteral("OctaveSpectrum")] = numbers(v.OctaveLevels);
    o[QStringLiteral("RecordingBreakTime")] = deviceTime(v.RecordingBreakTime);
    o[QStringLiteral("IntervalCodes")] = numbers(r.StorageIntervals);
    o[QStringLiteral("SmallestIntervalCode")] = r.SmallestIntervalCode;
    o[QStringLiteral("MeasurementOperator")] = r.Operator;
    o[QStringLiteral("MeasurementDescription")] = r.Description;
    o[QStringLiteral("MeasurementLocation")] = r.Location;
    // The name is present even without a correction, then with an empty string instead of the
    // time, so a reader has to check the value's type.
    o[QStringLiteral("CorrectedMeasurementTime")] =
        r.CorrectedStartTime ? QJsonValue(*r.CorrectedStartTime) : QJsonValue(QString());
    return o;
}

// caseName must not be empty, or root itself would be emptied. A second sample with the same name
// and root wipes the first. Creating out/ creates the case's folder along with it.
ExportSample::ExportSample(const QString &caseName, const QString &root) : m_dir(root + QLatin1Char('/') + caseName) {
    QDir(m_dir).removeRecursively();
    QDir().mkpath(OutDir());
}

// The path is joined from adjacent literals at compile time, so KERNO_BUILD_DIR has to be a quoted
// string.
QString ExportSample::Root() {
    return QStringLiteral(KERNO_BUILD_DIR "/export-samples");
}

void ExportSample::AddInputs(const QStringList &paths) const {
    copyInto(paths, m_dir);
}

void ExportSample::WriteSettings(RegistryStore &store) const {
    const QString path = m_dir + QStringLiteral("/settings.reg");
    // Removed before the store opens it, because copyKey would leave keys from an earlier call in
    // place.
    QFile::remove(path);
    RegistryStore sample(path);
    const QString key = QString::fromLatin1(SettingsKey);
    if (store.keyExists(RegistryStore::HKEY_CURRENT_USER, key))
        copyKey(store, sample, key);
    else
        QFile(path).open(QIODevice::WriteOnly); // no key at all: an empty file says so
}

void ExportSample::WriteContext(const ExportSampleContext &c) const {
    QJsonObject device{{QStringLiteral("DeviceType"), c.DeviceType},
                       {QStringLiteral("HardwareRevision"), c.HardwareRevision},
                       {QStringLiteral("DeviceSerialNumber"), c.DeviceSerialNumber},
                       {QStringLiteral("FirmwareVersion"), c.FirmwareVersion},
                       {QStringLiteral("FirmwareVersionText"), c.FirmwareVersionText},
                       {QStringLiteral("FirmwareBuild"), c.FirmwareBuild}};
    QJsonObject regional{{QStringLiteral("DecimalSeparator"), c.Regional.DecimalSeparator},
                         {QStringLiteral("ListSeparator"), c.Regional.ListSeparator},
                         {QStringLiteral("ShortDateFormat"), c.Regional.ShortDateFormat}};
    // The clock is written without a zone or offset, for example 2024-03-05T14:07:09.250; an
    // invalid one gives an empty string.
    QJsonObject root{{QStringLiteral("Measurement"), c.Measurement},
                     {QStringLiteral("Device"), device},
                     {QStringLiteral("ProgramVersion"), c.ProgramVersion},
                     {QStringLiteral("Regional"), regional},
                     {QStringLiteral("SidecarPreset"), c.SidecarPreset},
                     {QStringLiteral("Clock"), c.Clock.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))}};
    QFile f(m_dir + QStringLiteral("/context.json"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

// Call this after the export has written its files and before the test deletes them.
void ExportSample::CollectOutputs(const QStringList &paths) const {
    copyInto(paths, OutDir());
}
