/*
 * Checks how one measurement is added as a row to a result list, kept either as
 * semicolon-separated text or as a sheet of a spreadsheet workbook. The fixture sets up a
 * temporary folder, a registry and an engine holding one example record; a test changes columns,
 * record or settings, calls ExportMeasurementResultList and then reads back the file, the registry
 * and the recorded view calls. The column choice exists twice, in the engine's memory and in the
 * registry, and the helpers keep both in step. The text form writes its file during the call,
 * while the spreadsheet form leaves a workbook open that has to be saved afterwards. Several tests
 * export repeatedly into one file, because the header depends on what the registry remembers of
 * the last export.
 */
#include "export/ResultList.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "export/ToldFailure.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/TimeTexts.h"
#include "records/ProgramInfo.h"
#include "setup/ChoiceTables.h"
#include "support/ExportSamples.h"
#include "support/FileSizeLimit.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// A file that can't be opened reads as an empty array, just like an empty file, so tests that care
// about the difference ask QFile::exists as well.
QByteArray rlBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void rlWriteBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// Device times are seconds since 2000-01-01 00:00. Both ends are taken in UTC so that neither the
// time zone nor daylight saving of the test machine shifts the result.
qint32 rlDeviceSeconds(int y, int mo, int d, int h, int mi, int s) {
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return qint32(base.secsTo(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC)));
}

// The measurement of the worked example: number 17, started 2023-05-01 12:34:56 on a set clock, LAeq
// 65.43 dB, 75 s above the LCpeak threshold of 135 dB, measured for 1:02:05 and 128/256 s.
StorageFileRecord rlExampleRecord() {
    StorageFileRecord r;
    r.MeasurementID = 17;
    r.StartTime = rlDeviceSeconds(2023, 5, 1, 12, 34, 56);
    r.AbsoluteStartTime = -1;
    // The three thresholds belong to three columns: the first names the header of kind 10
    // (LCpeak>135dB), the second that of kind 11 (LCpeak>137dB).
    r.PeakThreshold = {135, 137, 140};
    r.LAFnPercent = {5, 10, 95};
    r.StorageFileFlags = StatusListInfo | StatusFileInfo | StatusResult;
    MeasurementResultRecord &v = r.ResultValues;
    // Levels are whole hundredths of a dB, so 6543 is 65.43 dB and prints as 65.4.
    v.LAeq = 6543;
    // Time above a threshold counts in 1/256 s: 75 * 256 = 19200 prints as 1:15.
    v.LCpeakAbove1 = 75 * 256;
    // Whole seconds and a fraction in 1/256 s: 3725 s is 1:02:05 and 128/256 adds .500.
    v.Time = {3725, 128};
    // A value is exported if its presence bit is set. Bit 0 stands for the measuring time, bit 6
    // for LAeq and bit 10 for the time above threshold 1; without its bit a cell stays empty,
    // whatever the field holds.
    v.PresentMask = (1 << 0) | (1 << 6) | (1 << 10);
    return r;
}

// Gives each test a fresh folder, registry and engine, with the example record loaded and the
// columns 0, 1, 6, 10 and 31 chosen in text form. Tests change this state in place, and later
// exports in the same test see what earlier ones left behind.
class ResultListTest : public ::testing::Test {
protected:
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    RecordingExportView view;
    TestPrompts prompts;
    // The engine is built from references to the four members above it, so they have to be
    // declared first: members are constructed in order of declaration and destroyed in reverse.
    DataExport engine{ctx, records, choices, view};
    QString folder;

    void SetUp() override {
        ctx.AppDataFolder = env.path();
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        ctx.Regional = {QStringLiteral("."), QStringLiteral(";"), QStringLiteral("dd.MM.yyyy")};
        // The folder and the sheet title have to be set before setColumns runs, because it copies
        // both to the registry along with the columns.
        folder = QDir(env.path()).filePath(QStringLiteral("export"));
        QDir().mkpath(folder);
        engine.ValueTables.Fill();
        ExportFileSettings &s = engine.DataExportSettings.ResultList;
        s.ExportEnabled = -1;
        s.Path = folder;
        s.WorkSheetTitle = QStringLiteral("Result List");
        setColumns({0, 1, 6, 10, 31});
        engine.ResultListTargetName = QStringLiteral("ResultList.csv");
        engine.ExportLogFileName = QDir(env.path()).filePath(QStringLiteral("tmpMeasurement_17.log"));
        engine.ExportMeasurementRecord = rlExampleRecord();
    }

    // Built from the fixture's folder, not from the Path setting. A test that points Path
    // elsewhere therefore still looks at the original list here.
    QString target() const { return folder + QLatin1Char('/') + engine.ResultListTargetName; }

    // The columns as the settings dialog leaves them: the record in memory and the registry.
    void setColumns(const QList<int> &ids) {
        ExportFileSettings &s = engine.DataExportSettings.ResultList;
        s.NumberOfValues = qint16(ids.size());
        // The entries count from 1 and slot 0 stays unused, hence one more than the number of
        // columns. In the registry the same list is packed from 0, one byte per column kind.
        s.Values.assign(size_t(ids.size()) + 1, ExportValueEntry{});
        QByteArray bytes;
        for (int i = 0; i < ids.size(); ++i) {
            s.Values[size_t(i) + 1] = {qint16(ids[i]), 1, 0};
            bytes.append(char(ids[i]));
        }
        engine.ResultListColumns = s.Values; // as the driver hands them to the writer
        writeValue("NumberOfValues", RegistryStore::REG_DWORD, qint32(ids.size()));
        writeValue("ValueConfiguration", RegistryStore::REG_BINARY, bytes);
        writeValue("ExportMode", RegistryStore::REG_DWORD, qint32(s.ExportMode));
        writeValue("Path", RegistryStore::REG_SZ, folder);
        writeValue("WorkSheetTitle", RegistryStore::REG_SZ, s.WorkSheetTitle);
    }
    void setMode(int mode) {
        engine.DataExportSettings.ResultList.ExportMode = qint16(mode);
        writeValue("ExportMode", RegistryStore::REG_DWORD, qint32(mode));
    }
    // A program start: the settings and the column set from the registry.
    void restart() {
        // An open workbook would not outlive a real program end, so it is dropped without being
        // saved before the settings are read again.
        engine.CurrentExcelExport.reset();
        engine.LoadExportSettings();
    }

    // The registry object carries root key, section, value name and type as fields, and the write
    // uses whatever they hold. All four are set here so that nothing left by an earlier access
    // decides where the value goes.
    void writeValue(const char *name, long type, const QVariant &value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QStringLiteral("\\ResultList");
        reg.ValueKey = QString::fromLatin1(name);
        reg.ValueType = type;
        reg.SetValue(value);
    }
    QVariant readValue(const char *name) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey) + QStringLiteral("\\ResultList");
        reg.ValueKey = QString::fromLatin1(name);
        return reg.Value();
    }
    void removeValue(const char *name) {
        ctx.Registry().store().deleteValue(RegistryStore::HKEY_CURRENT_USER,
                                           QString::fromLatin1(ExportSettingsKey) + QStringLiteral("\\ResultList"),
                                           QString::fromLatin1(name));
    }
    // Writes to the general export key, one level above the ResultList section that writeValue
    // uses. The decimal separator and the date format are stored there, and the next export picks
    // them up without a restart.
    void setText(const char *name, const char *value) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(ExportSettingsKey);
        reg.ValueKey = QString::fromLatin1(name);
        reg.ValueType = RegistryStore::REG_SZ;
        reg.SetValue(QString::fromLatin1(value));
    }

    // One export; the workbook of the spreadsheet form saved afterwards, as the driver does.
    void exportOnce() {
        // In text form no workbook is open afterwards and the list is already on disk. In
        // spreadsheet form the row reaches the file with the save, and the reset makes the next
        // export open that file again.
        ExportMeasurementResultList(engine);
        if (engine.CurrentExcelExport) {
            ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
            engine.CurrentExcelExport.reset();
        }
    }
    // The text of the row line of one export into a fresh file.
    QString rowOf(const QList<int> &ids) {
        // Starting without a file guarantees one header line in front of the row. Splitting at the
        // line feed then gives the header, the row and an empty rest, so fewer than three pieces
        // mean that no row was written; chopping one character removes the carriage return.
        QFile::remove(target());
        setColumns(ids);
        ExportMeasurementResultList(engine);
        const QList<QByteArray> lines = rlBytes(target()).split('\n');
        return lines.size() >= 3 ? QString::fromLatin1(lines[1]).chopped(1) : QStringLiteral("<no row>");
    }

    // Leaves the case under build/export-samples/resultlist-<name>/ with the list before and after.
    void keep(const QString &name, const QByteArray &before, const QString &suffix = QStringLiteral("csv")) {
        ExportSample sample(QStringLiteral("resultlist-") + name);
        sample.WriteSettings(ctx.Registry().store());
        ExportSampleContext context;
        context.Measurement = ExportSampleRecord(engine.ExportMeasurementRecord);
        context.ProgramVersion = ProgramInfo::VersionNumber();
        context.Regional = ctx.Regional;
        sample.WriteContext(context);
        // A null array means that there was no list before the case, and then no before file is
        // left either.
        if (!before.isNull())
            rlWriteBytes(sample.Dir() + QStringLiteral("/before.") + suffix, before);
        if (QFile::exists(target())) {
            rlWriteBytes(sample.Dir() + QStringLiteral("/after.") + suffix, rlBytes(target()));
            sample.CollectOutputs({target()});
        }
    }
};

TEST_F(ResultListTest, WorkedExampleTextForm) {
    engine.ExportStepsDone = 0;
    ExportMeasurementResultList(engine);
    keep(QStringLiteral("worked-example"), QByteArray());

    // The text is checked against the reference file and against a literal, so an altered
    // reference file alone can't make a changed format pass.
    EXPECT_EQ(rlBytes(target()).toStdString(),
              rlBytes(QStringLiteral(KERNO_TEST_DATA "/resultlist/worked-example.csv")).toStdString());
    EXPECT_EQ(rlBytes(target()).toStdString(), "Storage File ID;Device Date+Time;LAeq;LCpeak>135dB;Duration\r\n"
                                               "17;01.05.2023 12:34:56;65.4;1:15;1:02:05.500\r\n");
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
    // A successful export makes no call on the view, so neither a message nor anything else is
    // recorded.
    EXPECT_TRUE(view.calls.isEmpty()) << view.calls.join(' ').toStdString();

    // The remembered configuration has 32 bytes, and the byte at a column's kind holds what its
    // header text depends on. Here that is the threshold of 135 dB at index 10; the other four
    // columns have fixed headers and leave zeros.
    QByteArray configuration(32, '\0');
    configuration[10] = char(135);
    EXPECT_EQ(readValue("LastExport_MeasurementConfiguration").toByteArray().toHex(), configuration.toHex());
    EXPECT_EQ(readValue("LastExport_NumberOfValues").toInt(), 5);
    // The length is given because the list starts with kind 0; without it the literal would end at
    // that first zero byte.
    EXPECT_EQ(readValue("LastExport_ValueConfiguration").toByteArray(), QByteArray("\x00\x01\x06\x0a\x1f", 5));
    // Kinds 0 to 30 have their bits in the first word, so kind 31 becomes bit 0 of the second.
    EXPECT_EQ(engine.ResultListColumnMask, (ResultListColumnMask{(1u << 0) | (1u << 1) | (1u << 6) | (1u << 10), 1u}));
    EXPECT_TRUE(rlBytes(engine.ExportLogFileName).endsWith(": Measurement result list export done\r\n"));
}

TEST_F(ResultListTest, WorkedExampleSpreadsheetForm) {
    setMode(1);
    engine.ResultListTargetName = QStringLiteral("ResultList.xml");
    // The call adds the row to a workbook in memory and writes no file. The done line is held back
    // too, since the row isn't on disk until SaveOpenWorkbook succeeds.
    ExportMeasurementResultList(engine);
    ASSERT_TRUE(engine.CurrentExcelExport) << "the workbook stays open for the driver";
    EXPECT_EQ(engine.CurrentExcelExport->XMLFileName, target());
    EXPECT_FALSE(QFile::exists(target()));
    EXPECT_FALSE(QFile::exists(engine.ExportLogFileName)) << "the done line waits for the workbook's save";
    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    EXPECT_TRUE(rlBytes(engine.ExportLogFileName).endsWith(": Measurement result list export done\r\n"));
    engine.CurrentExcelExport.reset();
    keep(QStringLiteral("worked-example-spreadsheet"), QByteArray(), QStringLiteral("xml"));

    const QByteArray saved = rlBytes(target());
    EXPECT_EQ(saved.toStdString(),
              rlBytes(QStringLiteral(KERNO_TEST_DATA "/resultlist/worked-example.xml")).toStdString());
    // The row's cells as the worked example gives them.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(saved.constData(), size_t(saved.size())));
    QStringList cells;
    // The first row is the header, so its next sibling is the measurement.
    pugi::xml_node row = doc.document_element().child("Worksheet").child("Table").child("Row").next_sibling("Row");
    for (pugi::xml_node cell : row.children("Cell"))
        cells << QString::fromUtf8(cell.child("Data").text().get());
    // A workbook holds times as fractions of a day: 75 / 86400 = 0.000868 for the time above the
    // threshold and 3725.5 / 86400 = 0.043119 for the duration. The level is already rounded to
    // one decimal, as in the text form.
    EXPECT_EQ(cells.join(u';'),
              QStringLiteral("17;2023-05-01T12:34:56.000;65.4;0.0008680555555555555;0.04311921296296296"));
    EXPECT_EQ(readValue("LastExport_ValueConfiguration").toByteArray(), QByteArray("\x00\x01\x06\x0a\x1f", 5));
}

// Exports one after another against one registry: when is a header written?
TEST_F(ResultListTest, HeaderSequence) {
    // %1 takes threshold 1, the one part of this header that comes from the measurement and not
    // from the column choice.
    const QString head = QStringLiteral("Storage File ID;Device Date+Time;LAeq;LCpeak>%1dB;Duration");
    const QString row = QStringLiteral("17;01.05.2023 12:34:56;65.4;1:15;1:02:05.500");
    struct Step {
        const char *what;
        std::function<void()> change;
        QString appended; // what the export adds to the file
    };
    StorageFileRecord &r = engine.ExportMeasurementRecord;
    // The steps build on each other: the file, the registry and the record go on from one to the
    // next, so moving or dropping a step changes what later ones expect. A repeated header is set
    // off by an empty line, which the header of a new file doesn't have. Re-ordering and
    // duplicating leave the set of kinds unchanged, so the header decision has to compare the
    // ordered list and not just a mask of kinds.
    const std::vector<Step> steps = {
        {"new file", [] {}, head.arg(135) + "\n" + row + "\n"},
        {"nothing changed", [] {}, row + "\n"},
        {"threshold 1 with kind 10", [&] { r.PeakThreshold[0] = 136; }, "\n" + head.arg(136) + "\n" + row + "\n"},
        {"column removed",
         [&] {
             setColumns({0, 1, 6, 31});
         },
         "\nStorage File ID;Device Date+Time;LAeq;Duration\n17;01.05.2023 12:34:56;65.4;1:02:05.500\n"},
        {"threshold 1 without kind 10", [&] { r.PeakThreshold[0] = 137; }, "17;01.05.2023 12:34:56;65.4;1:02:05.500\n"},
        {"column added",
         [&] {
             setColumns({0, 1, 6, 31, 29});
         },
         "\nStorage File ID;Device Date+Time;LAeq;Duration;Overrange\n17;01.05.2023 12:34:56;65.4;1:02:05.500;0\n"},
        {"re-ordered",
         [&] {
             setColumns({1, 0, 6, 31, 29});
         },
         "\nDevice Date+Time;Storage File ID;LAeq;Duration;Overrange\n01.05.2023 12:34:56;17;65.4;1:02:05.500;0\n"},
        {"duplicated",
         [&] {
             setColumns({1, 0, 6, 31, 29, 6});
         },
         "\nDevice Date+Time;Storage File ID;LAeq;Duration;Overrange;LAeq\n01.05.2023 "
         "12:34:56;17;65.4;1:02:05.500;0;65.4\n"},
        {"same after a restart", [&] { restart(); }, "01.05.2023 12:34:56;17;65.4;1:02:05.500;0;65.4\n"},
        {"column added before a restart",
         [&] {
             setColumns({1, 0, 6, 31, 29, 6, 30});
             restart();
         },
         "\nDevice Date+Time;Storage File ID;LAeq;Duration;Overrange;LAeq;Underrange\n"
         "01.05.2023 12:34:56;17;65.4;1:02:05.500;0;65.4;0\n"},
        {"no stored values",
         [&] {
             for (const char *name :
                  {"LastExport_MeasurementConfiguration", "LastExport_NumberOfValues", "LastExport_ValueConfiguration"})
                 removeValue(name);
         },
         "\nDevice Date+Time;Storage File ID;LAeq;Duration;Overrange;LAeq;Underrange\n"
         "01.05.2023 12:34:56;17;65.4;1:02:05.500;0;65.4;0\n"},
        {"stored configuration too short",
         [&] {
             setColumns({0, 10});
             engine.ExportMeasurementRecord.PeakThreshold[0] = 135;
             // Known to be right before: a header now rewrites it in full.
             exportOnce();
             // Three bytes don't reach index 10, where the threshold would be. A stored value that
             // is too short counts as different, so the header is repeated although columns and
             // threshold are the same.
             writeValue("LastExport_MeasurementConfiguration", RegistryStore::REG_BINARY, QByteArray(3, '\0'));
         },
         "\nStorage File ID;LCpeak>135dB\n17;1:15\n"},
        {"stored value list too short",
         [&] { writeValue("LastExport_ValueConfiguration", RegistryStore::REG_BINARY, QByteArray()); },
         "\nStorage File ID;LCpeak>135dB\n17;1:15\n"},
        {"old stored configuration only",
         [&] {
             // With the LastExport value gone, the configuration is taken from the older value
             // name. Its byte 10 matches the threshold of 135, and the value list left by the step
             // before still matches, so a plain row follows.
             QByteArray old(32, '\0');
             old[10] = char(135);
             removeValue("LastExport_MeasurementConfiguration");
             writeValue("MeasurementConfiguration", RegistryStore::REG_BINARY, old);
         },
         "17;1:15\n"},
    };
    QByteArray before;
    for (const Step &s : steps) {
        s.change();
        // Read after the change, not before it, because one of the changes exports by itself and
        // its lines must not count as added by this step.
        before = rlBytes(target());
        exportOnce();
        const QByteArray after = rlBytes(target());
        // An export may append but not rewrite: the old content has to be an unchanged prefix. For
        // the first step it is empty, which a prefix check accepts.
        ASSERT_TRUE(after.startsWith(before)) << s.what;
        QString added = QString::fromLatin1(after.mid(before.size()));
        EXPECT_EQ(added.replace(QStringLiteral("\r\n"), QStringLiteral("\n")), s.appended) << s.what;
        // A row alone has one line feed, so more than one means that a header was written. In that
        // case the stored configuration has to be back at its full 32 bytes, also after the step
        // that cut it to three.
        if (s.appended.count(u'\n') > 1) {
            EXPECT_EQ(readValue("LastExport_MeasurementConfiguration").toByteArray().size(), 32) << s.what;
        }
        EXPECT_FALSE(view.calls.join(' ').contains(QStringLiteral("message"))) << s.what;
    }
    keep(QStringLiteral("header-sequence"), before);
    EXPECT_EQ(readValue("LastExport_ValueConfiguration").toByteArray(), QByteArray("\x00\x0a", 2));
}

TEST_F(ResultListTest, SpreadsheetRepeatsItsHeaderAfterAnEmptyRow) {
    setMode(1);
    engine.ResultListTargetName = QStringLiteral("ResultList.xml");
    // Flattens the saved workbook to one string per row, sheet name first, so an empty row shows
    // as the bare name and a colon. A file that doesn't parse gives an empty list and fails the
    // comparison.
    const auto sheet = [this] {
        QStringList rows;
        pugi::xml_document doc;
        const QByteArray bytes = rlBytes(target());
        if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
            return rows;
        for (pugi::xml_node ws : doc.document_element().children("Worksheet"))
            for (pugi::xml_node row : ws.child("Table").children("Row")) {
                QStringList cells;
                for (pugi::xml_node cell : row.children("Cell"))
                    cells << QString::fromUtf8(cell.child("Data").text().get());
                rows << QString::fromUtf8(ws.attribute("ss:Name").value()) + QLatin1Char(':') + cells.join(u';');
            }
        return rows;
    };
    setColumns({0, 6});
    // Both exports save and close the workbook, so the second has to open the file and continue
    // the existing sheet. It finds the same columns and adds its row without a header.
    exportOnce();
    exportOnce();
    const QByteArray before = rlBytes(target());
    setColumns({0, 6, 29});
    exportOnce();
    keep(QStringLiteral("spreadsheet-repeated-header"), before, QStringLiteral("xml"));
    EXPECT_EQ(sheet(),
              (QStringList{"Result List:Storage File ID;LAeq", "Result List:17;65.4", "Result List:17;65.4",
                           "Result List:", "Result List:Storage File ID;LAeq;Overrange", "Result List:17;65.4;0"}));
}

TEST_F(ResultListTest, Cells) {
    StorageFileRecord &r = engine.ExportMeasurementRecord;
    const StorageFileRecord example = r;
    const QList<int> levels = {3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

    // No decoded result: empty level, time and flag cells, the duration from the data.
    r.StorageFileFlags = StatusListInfo;
    // Flag and presence bits both say that there is no result. The duration then falls back to the
    // time counted from the data: 753 s and 1/256 s make 12:33.004.
    r.ResultValues.PresentMask = 0;
    r.DataMeasurementTime = {753, 1};
    r.DataMeasurementTimeValid = -1;
    QList<int> all = levels;
    all << 10 << 29 << 30 << 31;
    // The 20 levels and the kinds 10, 29 and 30 make 23 empty cells, each followed by a separator,
    // before the duration.
    EXPECT_EQ(rowOf(all), QString(23, u';') + QStringLiteral("12:33.004"));
    EXPECT_EQ(rowOf({26, 0}), QString(11, u';') + QStringLiteral("17")) << "11 empty octave cells";
    r.ThirdOctaveSpectrum = -1;
    EXPECT_EQ(rowOf({0, 27}), QStringLiteral("17") + QString(34, u';')) << "34 empty third-octave cells";

    // A result without its time: no duration, even with the data's.
    r = example;
    // Bit 0 is missing, so the result has no time of its own. The data's time stays unused here,
    // because it stands in for a missing result and not for a missing field of one.
    r.ResultValues.PresentMask = 1 << 6;
    r.DataMeasurementTimeValid = -1;
    EXPECT_EQ(rowOf({6, 31}), QStringLiteral("65.4;"));

    struct Duration {
        qint32 seconds;
        quint8 fraction;
        const char *text;
    } durations[] = {
        {3599, 255, "59:59.996"}, {3600, 0, "1:00:00.000"}, {0, 1, "0:00.004"}, {90061, 0, "25:01:01.000"}};
    r = example;
    for (const Duration &d : durations) {
        r.ResultValues.Time = {d.seconds, d.fraction};
        EXPECT_EQ(rowOf({31}), QString::fromLatin1(d.text));
    }
    setText("DecimalSeparator", ",");
    r.ResultValues.Time = {0, 1};
    EXPECT_EQ(rowOf({31, 6}), QStringLiteral("0:00,004;65.4")) << "only the milliseconds take the stored mark";
    setText("DecimalSeparator", ".");

    // Levels, times and flags of a full result.
    r = example;
    MeasurementResultRecord &v = r.ResultValues;
    v.PresentMask = -1;
    qint16 level = 1000;
    // Every field gets its own value, from 1101 up to 3020 in steps of 101, in the order of the
    // level columns, so a column reading the wrong field shows up. The values also test rounding:
    // 1505 hundredths become 15.1.
    for (qint16 *field : {&v.LAFmax, &v.LASmax,    &v.LCpeak, &v.LAeq,   &v.LAE,        &v.LAFTeq, &v.LAFTeq_LAeq,
                          &v.LAFn1,  &v.LAFn2,     &v.LAFn3,  &v.LAFmin, &v.LASmin,     &v.LCFmax, &v.LCFmin,
                          &v.LCeq,   &v.LCeq_LAeq, &v.LAImax, &v.LAIeq,  &v.LAIeq_LAeq, &v.LApeak})
        *field = level += 101;
    // Set after the loop, which would overwrite it. -5 hundredths print as -0.1, so halves round
    // away from zero.
    v.LAFmax = -5;
    // The fraction of 255/256 s is dropped, and the minutes run on past the hour: 3600 s print as
    // 60:00 here, while a duration of 3600 s prints as 1:00:00.000.
    v.LCpeakAbove2 = 3600 * 256 + 255;
    v.OverflowCode = 1;
    EXPECT_EQ(rowOf(levels), QStringLiteral("-0.1;12.0;13.0;14.0;15.1;16.1;17.1;18.1;19.1;20.1;21.1;22.1;23.1;"
                                            "24.1;25.2;26.2;27.2;28.2;29.2;30.2"));
    EXPECT_EQ(rowOf({11, 29, 30, 7}), QStringLiteral("60:00;1;0;15.1"));
    // Each level cell by its own presence bit.
    v.PresentMask = (1 << 2) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 9) | (1 << 13) | (1 << 14) |
                    (1 << 15) | (1 << 16) | (1 << 17) | (1 << 19) | (1 << 20) | (1 << 21) | (1 << 22) | (1 << 24) |
                    (1 << 25) | (1 << 26) | (1 << 27);
    // The numbers in the mask are presence bits and not column kinds: kind 3 is a level, yet bit 3
    // isn't among them. Two separators in a row would show a level whose own bit was left out.
    EXPECT_FALSE(rowOf(levels).contains(QStringLiteral(";;")));
    // Turning the mask round clears the 20 level bits and sets the rest, bit 0 among them. The
    // levels must now be empty while the duration returns.
    v.PresentMask = ~v.PresentMask;
    EXPECT_EQ(rowOf(QList<int>(levels) << 31), QString(20, u';') + QStringLiteral("1:02:05.500"));
    // Headers that depend on the measurement: the weighting adds (8h) to LAE, the percentages 5,
    // 10 and 95 name the three LAF columns, and kind 11 takes the second threshold. The list is
    // removed first so that the header starts the file.
    r.LAEWeighting = 1;
    QFile::remove(target());
    setColumns({7, 13, 14, 15, 11});
    ExportMeasurementResultList(engine);
    EXPECT_TRUE(rlBytes(target()).startsWith("LAE(8h);LAF5;LAF10;LAF95;LCpeak>137dB\r\n"));

    // Starts: a running time and a corrected one.
    r = example;
    r.AbsoluteStartTime = 0;
    // With no absolute start the seconds are a running time, 94987 s here. Kind 1 lets the hours
    // run on to 26:23:07, while kind 2 shows a time of day and wraps to 02:23:07.
    r.StartTime = 26 * 3600 + 23 * 60 + 7;
    EXPECT_EQ(rowOf({1, 2}), QStringLiteral("26:23:07;02:23:07"));
    // A corrected start wins over the recorded one and is a calendar time, even though the record
    // is still marked as running. The date follows the stored format; the time keeps its fixed
    // form.
    r.CorrectedStartTime = rlDeviceSeconds(2024, 2, 29, 23, 59, 58);
    setText("ShortDateFormat", "yyyy/M/d");
    EXPECT_EQ(rowOf({1, 2}), QStringLiteral("2024/2/29 23:59:58;23:59:58"));
    r.CorrectedStartTime.reset();
    // The record is still marked as running, but a start this large is read as a date. This is the
    // first second for which that holds.
    r.StartTime = FirstCalendarSecond;
    EXPECT_EQ(rowOf({1}), QStringLiteral("2017/1/1 00:00:00")) << "from 2017 on a calendar time";

    // No column: no row.
    QFile::remove(target());
    setColumns({});
    ExportMeasurementResultList(engine);
    EXPECT_EQ(rlBytes(target()), QByteArray("\r\n")) << "the empty header of a new file, no row";
    keep(QStringLiteral("cells"), QByteArray());
}

TEST_F(ResultListTest, SpectrumCells) {
    StorageFileRecord &r = engine.ExportMeasurementRecord;
    MeasurementResultRecord &v = r.ResultValues;
    const ExportValueTables &t = engine.ValueTables;
    // Bit 30 marks a stored spectrum. The levels are A-weighted hundredths of a dB, and the kinds
    // 26, 27 and 28 show them as Z, A and C.
    v.PresentMask = 1 << 30;
    r.ThirdOctaveSpectrum = -1;
    r.SpectrumWeighting = 1;
    v.SpectrumKind = 1;
    for (int b = 0; b < 34; ++b)
        v.ThirdOctaveLevels[size_t(b)] = qint16(5000 + b);
    v.ThirdOctaveLevels[0] = -1999;  // no value: stays so in every weighting
    v.ThirdOctaveLevels[33] = -3000; // below the lowest level
    // Works out the expected cells independently: take off the A correction of the band, add that
    // of the wanted weighting, and stop at -1999. The marker -1999 is passed through first, since
    // correcting it would turn a missing value into a level.
    const auto expected = [&](const ExportValueTables::BandTable &target) {
        QStringList cells;
        for (int b = 0; b < 34; ++b) {
            const int level = v.ThirdOctaveLevels[size_t(b)];
            const int out =
                level == -1999 ? -1999 : std::max(level + target[size_t(b)] - t.BandCorrectionA[size_t(b)], -1999);
            cells << FormatScaled(out, 100, QStringLiteral("0.0"));
        }
        return cells.join(u';');
    };
    const QString z = expected(t.BandCorrectionZ), a = expected(t.BandCorrectionA), c = expected(t.BandCorrectionC);
    // These literals pin the calculation above, which would otherwise share a wrong table with the
    // export. From A to A the corrections cancel, so 5001 stays 50.0, and the last band's -3000 is
    // raised to -1999 and prints as -20.0.
    EXPECT_TRUE(a.startsWith(QStringLiteral("-20.0;50.0;50.0;"))) << a.toStdString();
    EXPECT_TRUE(a.endsWith(QStringLiteral(";-20.0")));
    EXPECT_TRUE(z.startsWith(QStringLiteral("-20.0;113.4;"))) << "5001 + 543 + 5799 hundredths";
    EXPECT_EQ(rowOf({26, 27, 28}), z + u';' + a + u';' + c);

    // Octave spectra take no correction; an unknown kind leaves its cells empty.
    r.ThirdOctaveSpectrum = 0;
    v.SpectrumKind = 17;
    // Eleven bands with the edge cases of clamping and rounding: -2500 is raised to -1999, 5
    // becomes 0.1, 4449 and 4450 both become 44.5, and -1 prints as 0.0 without a minus sign.
    v.OctaveLevels = {-2500, -1999, 0, 1, 5, 10, 4449, 4450, 4451, -1, 12000};
    const QString octave = QStringLiteral("-20.0;-20.0;0.0;0.0;0.1;0.1;44.5;44.5;44.5;0.0;120.0");
    EXPECT_EQ(rowOf({26, 28}), octave + u';' + octave);
    v.SpectrumKind = 5;
    EXPECT_EQ(rowOf({27, 0}), QString(11, u';') + QStringLiteral("17"));

    // The header: the bands of the measurement's mode.
    QFile::remove(target());
    // The spectrum kind is still the unknown 5 from above. The header doesn't look at it: the
    // third-octave flag alone decides between 11 and 34 band names, so the columns stay in line
    // with the empty cells of such a row.
    setColumns({26});
    ExportMeasurementResultList(engine);
    EXPECT_TRUE(rlBytes(target()).startsWith(
        "Z(16Hz);Z(31.5Hz);Z(63Hz);Z(125Hz);Z(250Hz);Z(500Hz);Z(1kHz);Z(2kHz);Z(4kHz);Z(8kHz);Z(16kHz)\r\n"));
    r.ThirdOctaveSpectrum = -1;
    QFile::remove(target());
    setColumns({28});
    ExportMeasurementResultList(engine);
    const QList<QByteArray> header = rlBytes(target()).split('\r').first().split(';');
    ASSERT_EQ(header.size(), 34);
    EXPECT_EQ(header[0], "C(10Hz)");
    // Ten third-octave bands make a decade, so from 10 Hz at index 0 the list reaches 1 kHz at
    // index 20 and 1.25 kHz at index 21.
    EXPECT_EQ(header[21], "C(1.25kHz)");
    EXPECT_EQ(header[33], "C(20kHz)");
    keep(QStringLiteral("spectrum"), QByteArray());
}

TEST_F(ResultListTest, FailuresLeaveTheListAndTheStoredHeader) {
    // One good export supplies the list, the done line and the stored header that the failures
    // below must leave alone.
    ExportMeasurementResultList(engine);
    const QByteArray list = rlBytes(target());
    const QByteArray log = rlBytes(engine.ExportLogFileName);
    struct Case {
        const char *what;
        std::function<void()> arrange;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"folder missing", [&] { engine.DataExportSettings.ResultList.Path = folder + QStringLiteral("/gone"); },
         "Error during ResultList export!"},
        {"column kind outside the table",
         [&] {
             setColumns({0, 6, 32});
         },
         "Error during ResultList export!"},
        {"threshold beyond a byte",
         [&] {
             // The remembered configuration has one byte for the threshold, and 256 doesn't fit
             // into it.
             engine.ExportMeasurementRecord.PeakThreshold[0] = 256;
             setColumns({0, 10});
         },
         "Error during ResultList export!"},
        {"spectrum sum beyond 16 bits",
         [&] {
             StorageFileRecord &r = engine.ExportMeasurementRecord;
             r.ThirdOctaveSpectrum = -1;
             r.SpectrumWeighting = 1;
             r.ResultValues.PresentMask = 1 << 30;
             r.ResultValues.SpectrumKind = 1;
             r.ResultValues.ThirdOctaveLevels[0] = 32000;
             setColumns({6, 26});
         },
         "Error during ResultList export!"},
        {"another workbook not saved",
         [&] {
             setMode(1);
             // An unsaved workbook with another file name is open, so it has to be saved before
             // the list can open its own. The save is made to fail, and the message therefore
             // names History.xml and not the list.
             engine.NewExcelExport();
             engine.CurrentExcelExport->XMLFileName = folder + QStringLiteral("/History.xml");
             ASSERT_EQ(engine.CurrentExcelExport->OpenExportFile(), 1);
             engine.CurrentExcelExport->InjectSaveFailureAfter(10);
         },
         "Error during ResultList export! Can't write to export file."},
        {"workbook not readable",
         [&] {
             setMode(1);
             // The name has to change before the broken file is written, because target() is built
             // from it.
             engine.ResultListTargetName = QStringLiteral("Broken.xml");
             rlWriteBytes(target(), "<Workbook><Worksheet");
         },
         "Error during result export! Can't open export file."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the case before changed, including a workbook it left open. This has to come
        // before arrange, which breaks one thing in an otherwise good setup.
        setMode(0);
        setColumns({0, 1, 6, 10, 31});
        engine.ExportMeasurementRecord = rlExampleRecord();
        engine.ResultListTargetName = QStringLiteral("ResultList.csv");
        engine.DataExportSettings.ResultList.Path = folder;
        engine.CurrentExcelExport.reset();
        c.arrange();
        // Stored header and mask are noted just before the export. If a failed export moved them
        // on, the next good one would believe its new header was already in the file and leave it
        // out.
        const QVariant stored = readValue("LastExport_ValueConfiguration");
        const ResultListColumnMask mask = engine.ResultListColumnMask;
        view.calls.clear();
        engine.ExportStepsDone = 0;
        ExportMeasurementResultList(engine);
        // The workbook left open by another writer is the one that failed there; else the list's own file.
        const QString failed =
            QLatin1String(c.what) == QLatin1String("another workbook not saved")
                ? folder + QStringLiteral("/History.xml")
                : engine.ExportTargetPath(engine.DataExportSettings.ResultList.Path, engine.ResultListTargetName);
        EXPECT_TRUE(ToldFailure(view.calls.filter(QStringLiteral("message=")), QLatin1String(c.message), failed));
        // The step counts as done even after a failure, so the progress still reaches its end.
        EXPECT_EQ(engine.ExportStepsDone, 1.0f);
        EXPECT_EQ(readValue("LastExport_ValueConfiguration"), stored);
        EXPECT_EQ(engine.ResultListColumnMask, mask);
        EXPECT_EQ(rlBytes(folder + QStringLiteral("/ResultList.csv")), list);
        EXPECT_EQ(rlBytes(engine.ExportLogFileName), log) << "no done line";
        EXPECT_TRUE(
            rlBytes(ctx.LogFolder + QStringLiteral("/M214_Kerno.log")).contains(": ExportMeasurementResultList: "));
    }

    // While the program shuts down the failure is silent.
    view.calls.clear();
    // The folder is missing as in the first case, but in this application state no message reaches
    // the view.
    ctx.ApplicationState = 1;
    engine.DataExportSettings.ResultList.Path = folder + QStringLiteral("/gone");
    ExportMeasurementResultList(engine);
    EXPECT_TRUE(view.calls.filter(QStringLiteral("message=")).isEmpty());
    ctx.ApplicationState = 0;

    // A mode that is neither text nor workbook: nothing written, nothing remembered, no done line.
    engine.DataExportSettings.ResultList.Path = folder;
    engine.ResultListTargetName = QStringLiteral("ResultList.csv");
    engine.CurrentExcelExport.reset();
    setMode(2);
    setColumns({0, 6});
    engine.ExportStepsDone = 0;
    ExportMeasurementResultList(engine);
    EXPECT_EQ(rlBytes(target()), list);
    // The stored count is still 5 although two columns are now chosen, so the mode did not update
    // the remembered header.
    EXPECT_EQ(readValue("LastExport_NumberOfValues").toInt(), 5);
    EXPECT_EQ(rlBytes(engine.ExportLogFileName), log);
    EXPECT_EQ(engine.ExportStepsDone, 1.0f);
    EXPECT_FALSE(engine.CurrentExcelExport);
}

// A disk that fills in the middle of an append (a file size limit): the file keeps every byte it had, no part
// of the line stays behind, and a failed list row is reported as any failed export.
TEST_F(ResultListTest, FailedAppendsLeaveTheFilesAsTheyWere) {
    constexpr qint64 Limit = 16384;
    const QString programLog = ctx.LogFolder + QStringLiteral("/M214_Kerno.log");
    const QByteArray row = "17;01.05.2023 12:34:56;65.4;1:15;1:02:05.500\r\n";
    struct Case {
        const char *what;
        QString full; // padded to just below the limit; empty: none
        qint64 limit;
        bool newList;   // the list is missing before the export
        bool listGrows; // by one row
        const char *message;
    };
    // In the list and log cases 10 bytes stay free below the limit. A row has 46 bytes, so its
    // write breaks off part way and has to be taken back. The 40 bytes of the new list don't even
    // hold its header of 61 bytes, and there the file must not stay behind. A failing done line is
    // no failure of the export: the row is kept and the user is told nothing.
    const Case cases[] = {
        {"list row", target(), Limit, false, false, "Error during ResultList export!"},
        {"first lines of a new list", QString(), 40, true, false, "Error during ResultList export!"},
        {"export log line", engine.ExportLogFileName, Limit, false, true, nullptr},
        {"program log line", programLog, Limit, false, false, "Error during ResultList export!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &f : {target(), engine.ExportLogFileName, programLog})
            QFile::remove(f);
        engine.DataExportSettings.ResultList.Path = folder;
        // The first export writes header and row, the second a plain row. The list, the export log
        // and, with the next line, the program log then have real content that a failed append
        // could damage.
        ExportMeasurementResultList(engine);
        ExportMeasurementResultList(engine);
        ctx.WriteLog(LogTime() + QStringLiteral(": Application started"));
        if (c.newList)
            QFile::remove(target());
        if (!c.full.isEmpty()) {
            ASSERT_TRUE(PadFileTo(c.full, c.limit - 10));
        }
        // A good export would not reach the program log. The missing folder makes it fail, so that
        // its error line is the write that meets the limit.
        if (c.full == programLog) // the export fails, and its log line meets the full disk
            engine.DataExportSettings.ResultList.Path = folder + QStringLiteral("/gone");
        const QByteArray list = rlBytes(target());
        const QByteArray exportLog = rlBytes(engine.ExportLogFileName);
        const QByteArray full = c.full.isEmpty() ? QByteArray() : rlBytes(c.full);
        const QString listFile =
            engine.ExportTargetPath(engine.DataExportSettings.ResultList.Path, engine.ResultListTargetName);
        view.calls.clear();

        EXPECT_EQ(RunWithFileSizeLimit(c.limit,
                                       [&] {
                                           // The messages are checked inside the limited run,
                                           // which reports 0 if they are as expected. The files
                                           // are compared afterwards, without the limit.
                                           ExportMeasurementResultList(engine);
                                           const QStringList told = view.calls.filter(QStringLiteral("message="));
                                           const bool right =
                                               c.message ? bool(ToldFailure(told, QLatin1String(c.message), listFile))
                                                         : told.isEmpty();
                                           return right ? 0 : 1;
                                       }),
                  0)
            << "the user was not told as expected";
        // Byte for byte; a failure shows how the file ends.
        const auto same = [](const QString &path, const QByteArray &want) {
            const QByteArray now = rlBytes(path);
            EXPECT_TRUE(now == want) << path.toStdString() << ": " << now.size() << " bytes, not " << want.size()
                                     << ", ending in " << now.right(60).toStdString();
        };
        if (!c.full.isEmpty())
            same(c.full, full);
        // A list that existed is still there, and a new one whose first lines failed has been
        // removed, so the next export starts it afresh with a header.
        EXPECT_EQ(QFile::exists(target()), !c.newList);
        same(target(), c.listGrows ? list + row : list);
        same(engine.ExportLogFileName, exportLog); // no done line, nor part of one
    }
}

TEST_F(ResultListTest, WorkbookSharedWithAnotherWriterAndSidecars) {
    // A workbook another writer of this export left open under the same name is used as it is.
    setMode(1);
    engine.ResultListTargetName = QStringLiteral("Shared.xml");
    engine.NewExcelExport();
    cXMLExcelExport *open = engine.CurrentExcelExport.get();
    // The open workbook is recognised by its file name. Because it equals the list's target, the
    // list adds its sheet to this object instead of saving it and opening another.
    open->XMLFileName = target();
    ASSERT_EQ(open->OpenExportFile(), 1);
    open->WorkSheetName = QStringLiteral("Table 1");
    // The other writer's sheet is created, filled and closed before the list takes its turn, so
    // both sheets can be expected in the one saved file.
    ASSERT_EQ(open->CreateWorkSheet(), 1);
    ASSERT_EQ(open->AddHeaderLine(QStringLiteral("History")), 1);
    ASSERT_EQ(open->CloseWorkSheet(), 1);
    engine.DataExportSettings.ResultList.StoreValidInfo = -1;
    ExportMeasurementResultList(engine);
    EXPECT_EQ(engine.CurrentExcelExport.get(), open);
    EXPECT_TRUE(open->StoreValidInfo) << "the list asks for a sidecar of the shared workbook";
    EXPECT_FALSE(QFile::exists(target())) << "no save";
    // The one save writes both sheets, and the sidecar that the list asked for appears with it.
    ASSERT_EQ(engine.SaveOpenWorkbook(), 0);
    EXPECT_TRUE(QFile::exists(target() + QStringLiteral(".ValidInfo")));
    const QByteArray saved = rlBytes(target());
    EXPECT_TRUE(saved.contains("ss:Name=\"Table 1\"") && saved.contains("ss:Name=\"Result List\""));

    // The text form writes its own sidecar, a step of the progress, and removes it when not asked.
    engine.CurrentExcelExport.reset();
    setMode(0);
    engine.ResultListTargetName = QStringLiteral("ResultList.csv");
    engine.ExportStepsDone = 0;
    ExportMeasurementResultList(engine);
    // The list counts as one step and its sidecar as a second.
    EXPECT_EQ(engine.ExportStepsDone, 2.0f);
    EXPECT_TRUE(QFile::exists(target() + QStringLiteral(".ValidInfo")));
    EXPECT_EQ(engine.Sidecar.CheckValidInfoFile(target()), 1);
    // Without the setting the next export removes the existing sidecar, which would otherwise
    // stand beside a list that has since grown by a row.
    engine.DataExportSettings.ResultList.StoreValidInfo = 0;
    ExportMeasurementResultList(engine);
    EXPECT_FALSE(QFile::exists(target() + QStringLiteral(".ValidInfo")));

    // An empty Path is the default export folder.
    engine.DataExportSettings.ResultList.Path.clear();
    const QString other = QDir(env.path()).filePath(QStringLiteral("default"));
    QDir().mkpath(other);
    // The folder name is captured by value, because the engine belongs to the fixture and keeps
    // this function after the test body has ended.
    engine.DefaultExportPath = [other] { return other; };
    ExportMeasurementResultList(engine);
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/ResultList.csv")));
}

} // namespace
