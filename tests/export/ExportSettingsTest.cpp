/*
 * Checks how the export settings are read from the registry into the settings structure and the
 * column mask of the result list. A test describes registry values as a small table, writes them
 * into a store in a temporary folder, runs the reader once and compares the fields, the mask and
 * the logged lines. The cases separate three situations that give different results: a value that
 * is absent, one that is present but unreadable, and one that is out of range. Values written by
 * one load stay in the store for the next load of the same test, so a loop must overwrite or
 * delete what it varies.
 */
#include "core/cRegistry.h"
#include "export/ExportSettings.h"
#include "platform/RegistryStore.h"
#include "support/TempEnv.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString Base = QString::fromLatin1(ExportSettingsKey);

struct Stored {
    const char *section; // below the export settings key; "" for the key itself
    const char *name;
    RegistryStore::Value value;
};

// Negative numbers are passed as their 32-bit pattern, so quint32(-2) is stored as 0xFFFFFFFE.
RegistryStore::Value dword(quint32 v) {
    RegistryStore::Value out;
    out.type = RegistryStore::REG_DWORD;
    out.dword = v;
    return out;
}
RegistryStore::Value text(const char *t) {
    RegistryStore::Value out;
    out.type = RegistryStore::REG_SZ;
    out.text = QString::fromLatin1(t);
    return out;
}
// Takes ints so that tables can list ids above 127 without a cast. 250 is stored as the single
// byte 0xFA and has to come back as 250, not as a negative number.
RegistryStore::Value bytes(std::initializer_list<int> b) {
    RegistryStore::Value out;
    out.type = RegistryStore::REG_BINARY;
    for (int v : b)
        out.bytes.append(char(v));
    return out;
}

// What one read produced. The settings start from a fresh structure each time, so a field the
// reader leaves alone shows its initial value and nothing from an earlier load.
struct Loaded {
    DataExportSettings settings;
    ResultListColumnMask mask{};
    QStringList log;
};

// The member order matters: the store takes its path from the temporary folder and the registry
// wraps the store, so each must be constructed after the one it uses and destroyed before it.
class ExportSettingsLoad : public ::testing::Test {
protected:
    TempEnv env;
    RegistryStore store{QDir(env.path()).filePath(QStringLiteral("registry.reg"))};
    cRegistry registry{store};

    // Adds the given values to the store and reads everything back through the registry. Nothing
    // is cleared first: a second call sees the values of the first unless it writes the same names
    // again.
    Loaded load(const std::vector<Stored> &values, const QString &defaultPath = QString()) {
        for (const Stored &v : values) {
            // An empty section addresses the export settings key itself, without a trailing
            // backslash. Nested sections such as Result\FileNameAdditions go in as one text.
            const QString key = *v.section ? Base + QLatin1Char('\\') + QString::fromLatin1(v.section) : Base;
            store.setValue(RegistryStore::HKEY_CURRENT_USER, key, QString::fromLatin1(v.name), v.value);
        }
        Loaded out;
        ReadExportSettings(registry, defaultPath, out.settings, out.mask,
                           [&out](const QString &line) { out.log << line; });
        return out;
    }
};

// Collects the value ids in order, starting at index 1 because entry 0 is a placeholder. A list of
// three values therefore has a vector of four entries, and an empty vector gives an empty result.
std::vector<int> ids(const ExportFileSettings &f) {
    std::vector<int> out;
    for (size_t i = 1; i < f.Values.size(); ++i)
        out.push_back(f.Values[i].ValueId);
    return out;
}
std::vector<int> exportIntervals(const ExportFileSettings &f) {
    std::vector<int> out;
    for (size_t i = 1; i < f.Values.size(); ++i)
        out.push_back(f.Values[i].ExportInterval);
    return out;
}

TEST_F(ExportSettingsLoad, NoKeyGivesTheDefaults) {
    const Loaded l = load({}, QStringLiteral("/exports"));
    const DataExportSettings &s = l.settings;
    ASSERT_EQ(s.NumberOfFiles, 1);
    // Files is counted from 1 like the values, so one file needs two entries. Both checks are
    // ASSERTs because the next line indexes Files[1].
    ASSERT_EQ(s.Files.size(), 2u);
    const ExportFileSettings &f = s.Files[1];
    EXPECT_EQ(f.FileTitle, QStringLiteral("FileName_1.csv"));
    EXPECT_EQ(f.WorkSheetTitle, QStringLiteral("Table 1"));
    EXPECT_EQ(f.SpreadSheetTitle, QStringLiteral("ExcelFile.xml"));
    EXPECT_EQ(ids(f), (std::vector<int>{0, 2, 35, 36}));
    EXPECT_EQ(exportIntervals(f), (std::vector<int>{0, 0, 0, 0}));
    // A default value has a storage interval of 1 although its export interval is 0. This tells a
    // default with id 0 from an empty entry, which has 0 in both.
    for (size_t i = 1; i < f.Values.size(); ++i)
        EXPECT_EQ(f.Values[i].StorageInterval, 1);
    EXPECT_EQ(s.Result.FileTitle, QStringLiteral("Result.txt"));
    EXPECT_EQ(s.Result.WorkSheetTitle, QStringLiteral("Result"));
    EXPECT_EQ(s.Result.SpreadSheetTitle, QStringLiteral("ExcelFile.xml"));
    EXPECT_EQ(s.ResultList.FileTitle, QStringLiteral("ResultList.csv"));
    EXPECT_EQ(s.ResultList.WorkSheetTitle, QStringLiteral("Result List"));
    EXPECT_EQ(s.ResultList.SpreadSheetTitle, QStringLiteral("ResultList.xml"));
    EXPECT_EQ(ids(s.ResultList), (std::vector<int>{0, 1, 29, 30}));
    EXPECT_EQ(s.Revisor.FileTitle, QStringLiteral("Revisor.kvd"));

    // All four enabled, text mode, no sidecars, the path given at loading time.
    for (qint16 enabled : {f.ExportEnabled, s.Result.ExportEnabled, s.ResultList.ExportEnabled, s.Revisor.ExportEnabled})
        EXPECT_EQ(enabled, -1);
    for (qint16 mode : {f.ExportMode, s.Result.ExportMode, s.ResultList.ExportMode})
        EXPECT_EQ(mode, 0);
    for (qint16 valid : {f.StoreValidInfo, s.Result.StoreValidInfo, s.ResultList.StoreValidInfo, s.Revisor.StoreValidInfo})
        EXPECT_EQ(valid, 0);
    for (const QString &path : {f.Path, s.Result.Path, s.ResultList.Path, s.Revisor.Path})
        EXPECT_EQ(path, QStringLiteral("/exports"));
    EXPECT_TRUE(f.SpreadSheetPath.isEmpty());
    // The source is 2 in text mode (ExportMode 0) and 3 in spreadsheet mode (ExportMode 1), as the
    // later tests with a stored mode show.
    EXPECT_EQ(f.AdditionsSource, 2);
    EXPECT_EQ(s.ResultList.AdditionsSource, 2);
    EXPECT_EQ(s.Result.UseTabSeparation, 0);

    // The prefix carries the measurement time only, none for the result list.
    for (const FileNameAdditions &a : {f.FileNameAdditions, s.Result.FileNameAdditions, s.Revisor.FileNameAdditions}) {
        EXPECT_EQ(a.MeasurementTime, -1);
        EXPECT_EQ(a.MeasurementIdentifier, 0);
        EXPECT_EQ(a.SerialNumber, 0);
    }
    const FileNameAdditions &rl = s.ResultList.FileNameAdditions;
    // The OR is 0 only if all three flags are 0, so one comparison covers them.
    EXPECT_EQ(rl.MeasurementTime | rl.MeasurementIdentifier | rl.SerialNumber, 0);
    // The mask stays empty here although the default list holds the ids 1, 29 and 30.
    EXPECT_EQ(l.mask, (ResultListColumnMask{0, 0}));
    EXPECT_TRUE(l.log.isEmpty());
}

// Ids stored without a version or under 1.0.0 are one lower than those used now, so the reader
// adds 1 to each: 0, 3, 7 becomes 1, 4, 8. From the later versions tested they are taken as
// stored. The result list keeps its ids in every case.
TEST_F(ExportSettingsLoad, ValueConfigurationMigratesOnlyFromVersionOneZeroZero) {
    struct Case {
        const char *version; // nullptr: no Version value
        std::vector<int> history;
    } cases[] = {{nullptr, {1, 4, 8}}, {"1.0.0", {1, 4, 8}}, {"1.2.0", {0, 3, 7}}, {"1.4.4", {0, 3, 7}}};
    for (const Case &c : cases) {
        std::vector<Stored> values = {{"File1", "NumberOfValues", dword(3)},
                                      {"File1", "ValueConfiguration", bytes({0, 3, 7})},
                                      {"ResultList", "NumberOfValues", dword(3)},
                                      {"ResultList", "ValueConfiguration", bytes({0, 3, 7})}};
        // The store is shared by all rounds, so a round without a version must delete the value
        // rather than just not write it. This keeps the rows independent of their order.
        if (c.version)
            values.push_back({"", "Version", text(c.version)});
        else
            store.deleteValue(RegistryStore::HKEY_CURRENT_USER, Base, QStringLiteral("Version"));
        const Loaded l = load(values);
        EXPECT_EQ(ids(l.settings.Files[1]), c.history) << (c.version ? c.version : "none");
        EXPECT_EQ(ids(l.settings.ResultList), (std::vector<int>{0, 3, 7})) << "the result list is never migrated";
    }
}

// The interval list counts only if it has exactly as many bytes as the configuration. One byte too
// few or too many, or no list, gives every value the interval 1. Without a configuration the
// intervals are ignored and the default values keep 0.
TEST_F(ExportSettingsLoad, ValueIntervals) {
    struct Case {
        const char *name;
        std::vector<Stored> values;
        std::vector<int> intervals;
    } cases[] = {
        {"matching", {{"File1", "ValueConfiguration", bytes({0, 1, 2, 3})}, {"File1", "ValueInterval", bytes({2, 6, 0, 21})}},
         {2, 6, 0, 21}},
        {"too short", {{"File1", "ValueConfiguration", bytes({0, 1, 2, 3})}, {"File1", "ValueInterval", bytes({2, 6, 0})}},
         {1, 1, 1, 1}},
        {"too long",
         {{"File1", "ValueConfiguration", bytes({0, 1, 2, 3})}, {"File1", "ValueInterval", bytes({2, 6, 0, 9, 9})}},
         {1, 1, 1, 1}},
        {"missing", {{"File1", "ValueConfiguration", bytes({0, 1, 2, 3})}}, {1, 1, 1, 1}},
        {"no configuration", {{"File1", "ValueInterval", bytes({2, 6, 0, 9})}}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Each case gets its own store because several depend on a value being absent, and the
        // fixture's store would still hold the one written by the case before.
        TempEnv fresh;
        RegistryStore own(QDir(fresh.path()).filePath(QStringLiteral("r.reg")));
        for (const Stored &v : c.values)
            own.setValue(RegistryStore::HKEY_CURRENT_USER, Base + QStringLiteral("\\") + QString::fromLatin1(v.section),
                         QString::fromLatin1(v.name), v.value);
        cRegistry reg(own);
        DataExportSettings s;
        ResultListColumnMask mask{};
        ReadExportSettings(reg, QString(), s, mask);
        EXPECT_EQ(exportIntervals(s.Files[1]), c.intervals) << c.name;
    }
}

// The count alone resizes the default list: six keeps the four defaults and appends two empty
// entries, two cuts it after the second.
TEST_F(ExportSettingsLoad, NumberOfValuesWithoutConfiguration) {
    const Loaded six = load({{"File1", "NumberOfValues", dword(6)}, {"ResultList", "NumberOfValues", dword(6)}});
    EXPECT_EQ(ids(six.settings.Files[1]), (std::vector<int>{0, 2, 35, 36, 0, 0}));
    // Entry 5 is the first one appended. Its id 0 looks like the first default's, but its storage
    // interval is 0 instead of 1.
    EXPECT_EQ(six.settings.Files[1].Values[5].StorageInterval, 0);
    EXPECT_EQ(six.settings.Files[1].Values[6].ExportInterval, 0);
    EXPECT_EQ(ids(six.settings.ResultList), (std::vector<int>{0, 1, 29, 30, 0, 0}));

    const Loaded two = load({{"File1", "NumberOfValues", dword(2)}, {"ResultList", "NumberOfValues", dword(2)}});
    EXPECT_EQ(ids(two.settings.Files[1]), (std::vector<int>{0, 2}));
    EXPECT_EQ(ids(two.settings.ResultList), (std::vector<int>{0, 1}));
}

// Two bytes for four values fill entries 1 and 2 and leave 3 and 4 empty, without falling back to
// the defaults. The stored version prevents the shift by 1, so 5 and 250 must come back unchanged.
TEST_F(ExportSettingsLoad, ShortConfigurationLeavesTheRestEmpty) {
    const Loaded l = load({{"File1", "NumberOfValues", dword(4)},
                           {"", "Version", text("1.4.4")},
                           {"File1", "ValueConfiguration", bytes({5, 250})}});
    EXPECT_EQ(ids(l.settings.Files[1]), (std::vector<int>{5, 250, 0, 0}));
    EXPECT_EQ(l.settings.Files[1].Values[3].StorageInterval, 0);
}

// The count is held within 0 to 100, and a line is logged only when it had to be changed: 100
// passes silently, 101 becomes 100 and -2 becomes 0. A count whose read fails leaves 0, unlike an
// absent one, which gives 1 file.
TEST_F(ExportSettingsLoad, NumberOfFiles) {
    struct Case {
        quint32 stored;
        int files;
        bool logged;
    } cases[] = {{0, 0, false}, {3, 3, false}, {100, 100, false}, {101, 100, true}, {5000, 100, true},
                 {quint32(-2), 0, true}, {70000, 0, false}}; // beyond 16 bits the read fails: what it had
    for (const Case &c : cases) {
        const Loaded l = load({{"", "NumberOfFiles", dword(c.stored)}, {"File2", "FileTitle", text("second.csv")}});
        EXPECT_EQ(l.settings.NumberOfFiles, c.files) << c.stored;
        // The placeholder entry exists even with no files, so the size is 1 then.
        EXPECT_EQ(l.settings.Files.size(), size_t(c.files) + 1) << c.stored;
        EXPECT_EQ(!l.log.isEmpty(), c.logged) << c.stored;
        // Everything else loads.
        EXPECT_EQ(l.settings.Result.FileTitle, QStringLiteral("Result.txt"));
        EXPECT_EQ(l.settings.Revisor.ExportEnabled, -1);
        EXPECT_EQ(ids(l.settings.ResultList), (std::vector<int>{0, 1, 29, 30}));
        // File2 must land at index 2. File3 has nothing stored, so its titles are built from its
        // own number.
        if (c.files >= 3) {
            EXPECT_EQ(l.settings.Files[2].FileTitle, QStringLiteral("second.csv"));
            EXPECT_EQ(l.settings.Files[3].FileTitle, QStringLiteral("FileName_3.csv"));
            EXPECT_EQ(l.settings.Files[3].WorkSheetTitle, QStringLiteral("Table 3"));
        }
    }
}

// The number is read as signed and only a positive one switches the flag on, which is then held as
// -1. So 1 and 5 give -1, while 0xFFFFFFFF, which is -1 as a signed number, gives 0.
TEST_F(ExportSettingsLoad, Flags) {
    struct Case {
        quint32 stored;
        qint16 flag;
    } cases[] = {{0, 0}, {1, -1}, {5, -1}, {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
    for (const Case &c : cases) {
        const Loaded l = load({{"Revisor", "ExportEnabled", dword(c.stored)},
                               {"Result", "StoreValidInfo", dword(c.stored)},
                               {"Result\\FileNameAdditions", "MeasurementTime", dword(c.stored)}});
        EXPECT_EQ(l.settings.Revisor.ExportEnabled, c.flag) << c.stored;
        EXPECT_EQ(l.settings.Result.StoreValidInfo, c.flag) << c.stored;
        EXPECT_EQ(l.settings.Result.FileNameAdditions.MeasurementTime, c.flag) << c.stored;
    }
}

// A value of the wrong type is not treated as absent. The field keeps its initial 0 or empty text,
// where an absent value would give -1 or Result.txt.
TEST_F(ExportSettingsLoad, WrongTypesKeepWhatTheFieldHad) {
    const Loaded l = load({{"Revisor", "ExportEnabled", text("1")},
                           {"Result", "FileTitle", dword(7)},
                           {"File1", "ValueConfiguration", text("0,3,7")}});
    EXPECT_EQ(l.settings.Revisor.ExportEnabled, 0);
    EXPECT_TRUE(l.settings.Result.FileTitle.isEmpty());
    EXPECT_EQ(ids(l.settings.Files[1]), (std::vector<int>{0, 2, 35, 36})) << "no byte list: the defaults";
}

// The first mask word covers columns 0 to 30 and the second 31 to 62. Columns 0 and 5 give 0x21
// and column 31 gives bit 0 of the second word; column 62 gives its top bit. Columns from 63 on
// set no bit.
TEST_F(ExportSettingsLoad, ResultListColumnMaskAndSerialNumber) {
    struct Case {
        std::initializer_list<int> columns;
        ResultListColumnMask mask;
    } cases[] = {{{0, 5, 31}, {0x21, 0x1}}, {{30, 31, 62}, {0x40000000u, 0x80000001u}}, {{63, 200}, {0, 0}}};
    for (const Case &c : cases) {
        const Loaded l = load({{"ResultList", "NumberOfValues", dword(quint32(c.columns.size()))},
                               {"ResultList", "ValueConfiguration", bytes(c.columns)},
                               {"ResultList", "ExportMode", dword(1)},
                               {"ResultList\\FileNameAdditions", "SerialNumber", dword(1)},
                               {"ResultList\\FileNameAdditions", "MeasurementIdentifier", dword(1)},
                               {"ResultList\\FileNameAdditions", "MeasurementTime", dword(1)}});
        EXPECT_EQ(l.mask, c.mask);
        const FileNameAdditions &a = l.settings.ResultList.FileNameAdditions;
        // All three additions are stored as 1, but the result list takes only the serial number.
        // The other two stay 0, since a list is not tied to one measurement time or identifier.
        EXPECT_EQ(a.SerialNumber, -1);
        EXPECT_EQ(a.MeasurementIdentifier, 0);
        EXPECT_EQ(a.MeasurementTime, 0);
        EXPECT_EQ(l.settings.ResultList.AdditionsSource, 3);
    }
}

TEST_F(ExportSettingsLoad, StoredTextsAndSpreadsheetMode) {
    const Loaded l = load({{"Result", "ExportMode", dword(1)},
                           {"Result", "SpreadSheetPath", text("/ignored")},
                           {"Result", "Path", text("/data/out")},
                           {"Result", "UseTabSeparation", dword(1)},
                           {"File1", "ExportMode", dword(1)},
                           {"File1", "SpreadSheetPath", text("/ignored")},
                           {"Revisor", "FileTitle", text("Site.kvd")}});
    // The mode is a number and stays 1, while UseTabSeparation, stored as the same 1, is a flag
    // and becomes -1.
    EXPECT_EQ(l.settings.Result.ExportMode, 1);
    // A stored SpreadSheetPath is not taken over, neither here nor for File1. The path comes from
    // Path in spreadsheet mode as well.
    EXPECT_TRUE(l.settings.Result.SpreadSheetPath.isEmpty());
    EXPECT_EQ(l.settings.Result.Path, QStringLiteral("/data/out"));
    EXPECT_EQ(l.settings.Result.UseTabSeparation, -1);
    EXPECT_EQ(l.settings.Files[1].AdditionsSource, 3);
    EXPECT_TRUE(l.settings.Files[1].SpreadSheetPath.isEmpty());
    EXPECT_EQ(l.settings.Revisor.FileTitle, QStringLiteral("Site.kvd"));
}

} // namespace
