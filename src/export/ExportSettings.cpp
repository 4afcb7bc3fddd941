/*
 * Fills the export settings from registry sections below one base key: one each for the Revisor
 * file, the single result and the result list, and one per history file. A small reader bound to a
 * section does the typed reads and gives a missing value its default, so a partly filled registry
 * still loads. Value lists are stored as bytes beside a count, and the loader turns them into
 * arrays that start at 1. The version and the number of files are read first, as they decide how
 * history ids are renumbered and how many file sections are visited.
 */
#include "export/ExportSettings.h"

#include "core/cRegistry.h"

#include <QByteArray>
#include <optional>

// Word 0 carries ids 0 to 30 and leaves its bit 31 unused; word 1 starts again at bit 0 with id
// 31. Id 40, for example, sets bit 9 of word 1. Bits are only added here, so a caller who wants a
// fresh mask has to clear it first.
void SetResultListColumnBit(ResultListColumnMask &mask, int id) {
    if (id >= 0 && id <= 30)
        mask[0] |= quint32(1) << id;
    else if (id >= 31 && id < 63)
        mask[1] |= quint32(1) << (id - 31);
}

// The copy keeps a blank entry 0, so its indexes match those of Values and a list without values
// still has size 1. The bound on Values.size() covers a NumberOfValues larger than the array.
std::vector<ExportValueEntry> StoredValueList(const ExportFileSettings &f) {
    std::vector<ExportValueEntry> list(1);
    for (int k = 1; k <= f.NumberOfValues && size_t(k) < f.Values.size(); ++k)
        list.push_back(f.Values[size_t(k)]);
    return list;
}

namespace {

// One section's reads. A value that is missing gives the default; one of the wrong type, or a
// number outside the 16-bit range, leaves the field as it was.
class SectionReader {
public:
    SectionReader(cRegistry &registry, const QString &section) : m_reg(registry), m_section(section) {}

    // A stored 1 becomes -1; a stored 0 or negative number becomes 0.
    void flag(const char *name, qint16 &field, bool defaultValue) {
        const auto v = read(name, RegistryStore::REG_DWORD);
        if (!v)
            field = defaultValue ? -1 : 0;
        else if (v->typeId() == QMetaType::Int)
            field = v->toInt() > 0 ? -1 : 0;
    }
    // The range check comes before the narrowing cast: a stored 40000 would otherwise wrap to
    // -25536 instead of leaving the field alone.
    void number(const char *name, qint16 &field, qint16 defaultValue) {
        const auto v = read(name, RegistryStore::REG_DWORD);
        if (!v)
            field = defaultValue;
        else if (v->typeId() == QMetaType::Int && v->toInt() >= -32768 && v->toInt() <= 32767)
            field = qint16(v->toInt());
    }
    void text(const char *name, QString &field, const QString &defaultValue) {
        const auto v = read(name, RegistryStore::REG_SZ);
        if (!v)
            field = defaultValue;
        else if (v->typeId() == QMetaType::QString)
            field = v->toString();
    }
    // nullopt when missing or not a byte list.
    std::optional<QByteArray> bytes(const char *name) {
        const auto v = read(name, RegistryStore::REG_BINARY);
        if (!v || v->typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return v->toByteArray();
    }
    // A missing value reads as missing; any read failure counts as missing too.
    std::optional<QVariant> read(const char *name, long type) {
        // Readers of different sections share one registry object, so section, name and type are
        // set again before each access; what another reader left there would direct the read
        // elsewhere.
        m_reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        m_reg.SectionKey = m_section;
        m_reg.ValueKey = QString::fromLatin1(name);
        m_reg.ValueType = type;
        if (!m_reg.ValueExists())
            return std::nullopt;
        const QVariant v = m_reg.Value();
        if (!v.isValid())
            return std::nullopt;
        return v;
    }

private:
    cRegistry &m_reg;
    QString m_section;
};

void readAdditions(cRegistry &registry, const QString &section, FileNameAdditions &a, bool resultList) {
    SectionReader r(registry, section + QStringLiteral("\\FileNameAdditions"));
    if (resultList) {
        // The two measurement parts are cleared without a read for the result list, so stored
        // values of these names have no effect there.
        a.MeasurementIdentifier = 0;
        a.MeasurementTime = 0;
    } else {
        r.flag("MeasurementIdentifier", a.MeasurementIdentifier, false);
        r.flag("MeasurementTime", a.MeasurementTime, true);
    }
    r.flag("SerialNumber", a.SerialNumber, false);
}

// Steps 1 to 3 of a value list; the defaults are ids, each with storage interval 1.
void readValueList(SectionReader &r, ExportFileSettings &file, const std::array<qint16, 4> &defaults, bool history,
                   bool migrate, ResultListColumnMask *mask) {
    // The count is read before the bytes, since it sizes the array and limits how many of them are
    // used.
    r.number("NumberOfValues", file.NumberOfValues, 4);
    if (file.NumberOfValues < 0)
        file.NumberOfValues = 0; // no list can have fewer than none
    // One entry more than the count, for the unused entry 0; assign also drops the list of an
    // earlier load.
    file.Values.assign(size_t(file.NumberOfValues) + 1, ExportValueEntry{});
    const int count = file.NumberOfValues;

    const auto configuration = r.bytes("ValueConfiguration");
    if (!configuration) {
        // A count of 2 takes just the first two defaults; with a count of 6, entries 5 and 6 stay
        // zero. The default ids already use the current numbering, so they are not shifted, and
        // the mask is not touched on this path.
        for (int i = 1; i <= count && i <= 4; ++i)
            file.Values[i] = {defaults[i - 1], 1, 0};
        return;
    }
    std::optional<QByteArray> intervals;
    if (history) {
        // An interval list counts only when it has exactly one byte per value; otherwise it is
        // ignored as a whole and each stored history value gets interval 1.
        intervals = r.bytes("ValueInterval");
        if (intervals && intervals->size() != count)
            intervals.reset();
    }
    for (int i = 1; i <= count; ++i) {
        if (i - 1 >= configuration->size())
            break; // values past the stored bytes stay {0, 0, 0}
        // The cast through quint8 keeps bytes above 127 positive where char is signed: 0xC8 is id
        // 200, not -56. Ids are not checked against the vocabulary here.
        qint16 id = quint8(configuration->at(i - 1));
        // With migration a stored 34 becomes 35, the id of Overrange.
        if (history && migrate)
            ++id;
        const qint16 exportInterval = !history ? 0 : intervals ? qint16(quint8(intervals->at(i - 1))) : 1;
        file.Values[i] = {id, 1, exportInterval};
        if (mask)
            SetResultListColumnBit(*mask, id);
    }
}

void readFileSection(cRegistry &registry, const QString &section, ExportFileSettings &file, const QString &defaultPath,
                     int n, bool migrate) {
    SectionReader r(registry, section);
    r.flag("ExportEnabled", file.ExportEnabled, true);
    // The default ids stand for date and time, sample time, overrange and underrange.
    readValueList(r, file, {0, 2, 35, 36}, true, migrate, nullptr);
    r.number("ExportMode", file.ExportMode, 0);
    r.flag("StoreValidInfo", file.StoreValidInfo, false);
    r.text("SpreadSheetTitle", file.SpreadSheetTitle, QStringLiteral("ExcelFile.xml"));
    r.text("WorkSheetTitle", file.WorkSheetTitle, QStringLiteral("Table %1").arg(n));
    r.text("Path", file.Path, defaultPath);
    r.text("FileTitle", file.FileTitle, QStringLiteral("FileName_%1.csv").arg(n));
    readAdditions(registry, section, file.FileNameAdditions, false);
    // Depends on ExportMode, so it has to follow that read; any mode other than 0 counts as
    // spreadsheet mode.
    file.AdditionsSource = file.ExportMode == 0 ? 2 : 3;
}

} // namespace

void ReadExportSettings(cRegistry &registry, const QString &defaultExportPath, DataExportSettings &s,
                        ResultListColumnMask &mask, const std::function<void(const QString &)> &log) {
    const QString base = QString::fromLatin1(ExportSettingsKey);
    s.SelectedStorageChannels.fill(0);

    SectionReader key(registry, base);
    QString version;
    key.text("Version", version, QStringLiteral("1.0.0"));
    // Settings of version 1.0.0 (or without a version) numbered the history values one lower.
    const bool migrate = version == QLatin1String("1.0.0");

    // Starts from the present count, so a stored value of the wrong type keeps it, and the limits
    // below apply to that too. A stored 250 becomes 100 and -3 becomes 0, which bounds the
    // allocation and the number of sections read.
    qint16 files = s.NumberOfFiles;
    key.number("NumberOfFiles", files, 1);
    if (files < 0 || files > MaximumNumberOfFiles) {
        const qint16 kept = files < 0 ? 0 : qint16(MaximumNumberOfFiles);
        if (log)
            log(QStringLiteral("mDataExport.LoadExportSettings: NumberOfFiles %1 read as %2").arg(files).arg(kept));
        files = kept;
    }
    s.NumberOfFiles = files;

    {
        const QString section = base + QStringLiteral("\\Revisor");
        SectionReader r(registry, section);
        r.flag("ExportEnabled", s.Revisor.ExportEnabled, true);
        r.flag("StoreValidInfo", s.Revisor.StoreValidInfo, false);
        r.text("Path", s.Revisor.Path, defaultExportPath);
        r.text("FileTitle", s.Revisor.FileTitle, QStringLiteral("Revisor.kvd"));
        readAdditions(registry, section, s.Revisor.FileNameAdditions, false);
    }
    {
        const QString section = base + QStringLiteral("\\Result");
        SectionReader r(registry, section);
        ExportResultSettings &res = s.Result;
        r.flag("ExportEnabled", res.ExportEnabled, true);
        r.number("ExportMode", res.ExportMode, 0);
        r.flag("StoreValidInfo", res.StoreValidInfo, false);
        r.text("SpreadSheetTitle", res.SpreadSheetTitle, QStringLiteral("ExcelFile.xml"));
        r.text("WorkSheetTitle", res.WorkSheetTitle, QStringLiteral("Result"));
        r.text("Path", res.Path, defaultExportPath);
        r.text("FileTitle", res.FileTitle, QStringLiteral("Result.txt"));
        r.flag("UseTabSeparation", res.UseTabSeparation, false);
        readAdditions(registry, section, res.FileNameAdditions, false);
    }

    // The entries are fresh, so an unusable value in a file section leaves the struct's initial
    // value and not one from an earlier load. The other sections are read into existing structs
    // and keep their previous field in that case.
    s.Files.assign(size_t(s.NumberOfFiles) + 1, ExportFileSettings{});
    for (int n = 1; n <= s.NumberOfFiles; ++n)
        readFileSection(registry, base + QStringLiteral("\\File%1").arg(n), s.Files[n], defaultExportPath, n, migrate);

    {
        const QString section = base + QStringLiteral("\\ResultList");
        SectionReader r(registry, section);
        ExportFileSettings &list = s.ResultList;
        r.flag("ExportEnabled", list.ExportEnabled, true);
        // Of the value lists, this one alone marks columns in the mask. Its ids are taken without
        // renumbering, whatever the version, and its export intervals stay 0.
        readValueList(r, list, {0, 1, 29, 30}, false, false, &mask);
        r.number("ExportMode", list.ExportMode, 0);
        r.flag("StoreValidInfo", list.StoreValidInfo, false);
        r.text("SpreadSheetTitle", list.SpreadSheetTitle, QStringLiteral("ResultList.xml"));
        r.text("WorkSheetTitle", list.WorkSheetTitle, QStringLiteral("Result List"));
        r.text("Path", list.Path, defaultExportPath);
        r.text("FileTitle", list.FileTitle, QStringLiteral("ResultList.csv"));
        readAdditions(registry, section, list.FileNameAdditions, true);
        list.AdditionsSource = list.ExportMode == 0 ? 2 : 3;
    }
}
