/*
 * Checks how the local copies of a meter's stored measurements are named, read back and deleted.
 * The fixture points the application context at a temporary folder and keeps a list whose entry 1
 * is the measurement under test. Names come from the device number and that entry, so a test
 * writes a file under the generated name, calls a reader with the same index and then looks at the
 * record it filled. The readers report through their return value, the record and the log file, so
 * many tests check all three.
 */
#include "link/LocalFiles.h"
#include "link/AppContext.h"
#include "records/cXMLMeasurementInfo.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The test framework builds a new fixture for every test, so each starts with an empty folder, no
// log file and a fresh list. Within one test, files, record values and log lines carry over from
// step to step.
class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.AppDataFolder = dir.path();
        ctx.LogFolder = dir.path();
        ctx.prompts = &prompts;
        // Entry 0 is only a placeholder and the tests work on entry 1. Index 2 is therefore the
        // first one past the end, which the range checks rely on.
        files.resize(2);
        // The FileID appears in none of the expected names; those use the measurement ID 7 and the
        // start time 3600, as in 1234_7_3600.
        files[1].FileID = 4;
        files[1].MeasurementID = 7;
        files[1].StartTime = 3600;
    }
    // Builds a new context on each call, so a test can change its own copy, such as the firmware
    // version, without affecting later calls. The slash and the space in the text are there to
    // show up as underscores in the configuration file names.
    LocalFileContext lf() { return LocalFileContext{ctx, 1234, QStringLiteral("FT4A/1 x"), 230, 2144, "Default"}; }
    // Opening with WriteOnly truncates, so a second write to a path replaces the old content. The
    // file is closed when f goes out of scope, which puts the bytes on disk before a reader opens
    // it. A failed ASSERT leaves only this helper, not the calling test.
    void write(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An information file for entry 1 as the "gsfi" handler writes it.
    void writeInfo(int version, const QString &intervals, const QString &configuration, const QString &octave,
                   const QString &fileSize = QStringLiteral("2048")) {
        // Name and record must agree: the path is derived from entry 1, and the ID 7 and start
        // 3600 set below repeat the values of that entry. A test that resets the entry has to
        // restore both before calling this.
        cXMLMeasurementInfo info;
        info.XMLFileName = GetTmpMeasurementInfoXMLFileName(lf(), files, 1);
        info.setStorageFileInfoVersion(version);
        info.setMeasurementID(7);
        info.setMeasurementStartTime(3600);
        // An empty text skips the setter, which is how a test gets an information file without a
        // size.
        if (!fileSize.isEmpty())
            info.setFileSize(fileSize.toInt());
        info.setResultAvailable(1);
        info.setMeasurementComplete(1);
        info.setStorageIntervals(intervals);
        info.setMeasurementConfiguration(configuration);
        info.setOctaveConfiguration(octave);
        info.setMeasurementDescription(QStringLiteral("first\nsecond"));
        info.setMeasurementOperator(QStringLiteral("Ann"));
        info.setMeasurementLocation(QStringLiteral("Hall 3"));
        info.setCorrectedMeasurementTime(QStringLiteral("600000010"));
        info.SaveMeasurementInfo();
    }
    // A missing log file reads as an empty text, so tests can compare log sizes before anything
    // has been logged.
    QString log() const {
        QFile f(dir.path() + "/M214_Kerno.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // Declared first and therefore destroyed last: the folder is removed only after the other
    // members are gone.
    QTemporaryDir dir;
    AppContext ctx;
    TestPrompts prompts;
    StorageFileList files;
};

} // namespace

TEST(LocalFileNames, SafeNamePartMapsEverythingOutsideTheAllowedSet) {
    // Only ASCII letters, digits, underscore and hyphen pass. The dot is replaced as well, so the
    // six characters of "..\..\" become six underscores and no path step survives.
    const std::pair<const char *, const char *> cases[] = {
        {"AZaz09_-", "AZaz09_-"},
        {"FT4A/1 x", "FT4A_1_x"},
        {"..\\..\\etc", "______etc"},
        {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(SafeFileNamePart(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // Replacement counts characters, not UTF-8 bytes: the two-byte ü and the three-byte euro sign
    // give one underscore each.
    EXPECT_EQ(SafeFileNamePart(QStringLiteral("Müller\u20AC")), "M_ller_");
}

TEST_F(LocalFilesTest, NamesOfTheLocalFiles) {
    const QString base = dir.path() + '/';
    EXPECT_EQ(GetTmpMeasurementFileName(lf(), files, 1), base + "tmpMeasurement_1234_7_3600.dat");
    EXPECT_EQ(GetTmpResultFileName(lf(), files, 1), base + "tmpResult_1234_7_3600.dat");
    EXPECT_EQ(GetTmpMeasurementLogFileName(lf(), files, 1), base + "tmpMeasurement_1234_7_3600.log");
    EXPECT_EQ(GetTmpMeasurementInfoFileName(lf(), files, 1), base + "tmpMeasurementInfo_1234_7_3600.dat");
    EXPECT_EQ(GetTmpMeasurementInfoXMLFileName(lf(), files, 1), base + "tmpMeasurementInfo_1234_7_3600.xml");
    // The partial name is the final name with ".part" appended, so an unfinished download sits
    // beside the finished file without taking its name.
    EXPECT_EQ(GetTmpPartialMeasurementFileName(lf(), files, 1), base + "tmpMeasurement_1234_7_3600.dat.part");
    EXPECT_EQ(GetConfigFileName(lf()), base + "Config_FT4A_1_x_1234.xml");
    EXPECT_EQ(GetConfigLogFileName(lf()), base + "Config_FT4A_1_x_1234.log");
    EXPECT_EQ(TmpMeasurementInfoSearchPattern(lf()), "tmpMeasurementInfo_1234_*.xml");
    EXPECT_THROW(GetTmpMeasurementFileName(lf(), files, 2), std::out_of_range);
    EXPECT_THROW(GetTmpResultFileName(lf(), files, -1), std::out_of_range);
}

TEST_F(LocalFilesTest, InformationFileNamesReadBack) {
    const auto parts = ParseTmpMeasurementInfoFileName(QStringLiteral("tmpMeasurementInfo_1234_7_3600.xml"));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->MeasurementID, 7);
    EXPECT_EQ(parts->Stem, "1234_7_3600");
    // The stem rebuilds exactly the names the record gives.
    EXPECT_EQ(TmpMeasurementFiles(dir.path(), parts->Stem).at(0), GetTmpMeasurementFileName(lf(), files, 1));
    // Too few parts, empty parts, a foreign prefix and a wrong extension are all refused. In the
    // last name the ID 99999999999 exceeds the 32-bit maximum of 2147483647, and the name must be
    // refused rather than give a wrapped ID.
    for (const char *bad : {"tmpMeasurementInfo_1234.xml", "tmpMeasurementInfo_.xml", "other_1_2_3.xml",
                            "tmpMeasurementInfo_1_2_3.dat", "tmpMeasurementInfo_1_99999999999_3.xml"})
        EXPECT_FALSE(ParseTmpMeasurementInfoFileName(QString::fromLatin1(bad))) << bad;
}

TEST_F(LocalFilesTest, CleanUpDeletesAllFilesOfOneMeasurementWithThePartialDownload) {
    const QString stem = TmpFileNameStem(1234, files[1]);
    const QStringList mine = TmpMeasurementFiles(dir.path(), stem);
    EXPECT_TRUE(mine.contains(GetTmpPartialMeasurementFileName(lf(), files, 1)));
    EXPECT_TRUE(mine.contains(GetTmpPartialResultFileName(lf(), files, 1)));
    // A damaged data file (set aside by an export) and a damaged information file (set aside when read) go
    // with the measurement too, under the names they were set aside to.
    for (const QString &damaged : {GetTmpMeasurementFileName(lf(), files, 1),
                                   GetTmpMeasurementInfoXMLFileName(lf(), files, 1)}) {
        write(damaged, "damaged");
        // Setting aside moves the file to another name. The loop below then writes the ordinary
        // names again, so the clean-up faces both the damaged and the current copies.
        ASSERT_FALSE(SetDamagedFileAside(damaged).isEmpty()) << damaged.toStdString();
    }
    for (const QString &p : mine)
        write(p, "x");
    // Same device and start time, only the ID is 8 instead of 7. It must survive, so the deletion
    // has to match the whole stem and not just the device number.
    const QString other = dir.path() + "/tmpMeasurement_1234_8_3600.dat.part";
    write(other, "y");

    DeleteTmpMeasurementFiles(ctx, stem);
    EXPECT_EQ(QDir(dir.path()).entryList({"tmp*"}, QDir::Files),
              QStringList{"tmpMeasurement_1234_8_3600.dat.part"});
}

TEST_F(LocalFilesTest, InformationFileRestoresTheRecord) {
    struct Case {
        const char *name;
        int version;
        const char *intervals;
        std::vector<std::pair<size_t, int>> channels;
    };
    // Version 3 sends the last digit to channel 30: "1234" gives channels 0 to 2 the values 1 to 3
    // and channel 30 the 4, leaving channel 3 at 0. In the 32-digit text channel 29 gets the 2 at
    // index 29, and channel 30 the final A, which is 10, not the 1 before it.
    const Case cases[] = {
        {"version 3: last digit is the spectrum", 3, "1234", {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {30, 4}}},
        {"version 2: digit j is channel j-1", 2, "1234", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {30, 0}}},
        {"version 3, 32 digits fill every channel",
         3,
         "FEDCBA9876543210FEDCBA987654321A",
         {{0, 15}, {29, 2}, {30, 10}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left; otherwise an interval or flag that the reader failed
        // to set could still pass. ID and start time must be put back because the file name
        // depends on them.
        files[1] = StorageFileRecord{};
        files[1].MeasurementID = 7;
        files[1].StartTime = 3600;
        writeInfo(c.version, QString::fromLatin1(c.intervals), "1D5A6B7C0A1E32", "12");
        ASSERT_TRUE(GetTmpMeasurementInformation(lf(), files, 1));
        const StorageFileRecord &r = files[1];
        EXPECT_EQ(r.StorageFileFlags, StatusListInfo | StatusFileInfo | StatusComplete);
        EXPECT_EQ(r.FileSize, 2048);
        // Yes/no values are held as 0 and -1 in the record, so the 1 written to the file comes
        // back as -1.
        EXPECT_EQ(r.ResultAvailable, -1);
        for (const auto &[channel, code] : c.channels)
            EXPECT_EQ(r.StorageIntervals[channel], code) << "channel " << channel;
        // Configuration digit D: LAE 8 h, flag 2 clear, absolute, synchronised.
        EXPECT_EQ(r.LAEWeighting, 1);
        // D is 1101 in binary: the bit of value 2 is the clear one and the other three are set.
        EXPECT_EQ(r.ConfigurationFlag2, 0);
        EXPECT_EQ(r.AbsoluteStartTime, -1);
        EXPECT_EQ(r.HourSynchronisation, -1);
        // The configuration continues in pairs of hexadecimal digits after the first two: 5A, 6B
        // and 7C are the thresholds, then 0A, 1E and 32 are the percentages 10, 30 and 50.
        EXPECT_EQ(r.PeakThreshold, (std::array<int, 3>{0x5A, 0x6B, 0x7C}));
        EXPECT_EQ(r.LAFnPercent, (std::array<int, 3>{10, 30, 50}));
        EXPECT_EQ(r.ThirdOctaveSpectrum, -1);
        EXPECT_EQ(r.SpectrumWeighting, 2);
    }
}

TEST_F(LocalFilesTest, InformationFileEdgeCases) {
    // Octave field "F": the spectrum mode comes from the configuration's first digit, weighting Z.
    writeInfo(3, "11", "0000000000", "F2");
    // Preset to a different value so that the 0 expected below proves the reader wrote it, even
    // though the second octave digit is 2.
    files[1].SpectrumWeighting = 2;
    EXPECT_TRUE(GetTmpMeasurementInformation(lf(), files, 1));
    EXPECT_EQ(files[1].ThirdOctaveSpectrum, 0);
    EXPECT_EQ(files[1].SpectrumWeighting, 0);

    // An empty octave field still counts as complete.
    writeInfo(2, "11", "1000000000", "");
    EXPECT_TRUE(GetTmpMeasurementInformation(lf(), files, 1));
    EXPECT_EQ(files[1].ThirdOctaveSpectrum, 0);

    // An old firmware keeps the percentages.
    files[1].LAFnPercent = {1, 2, 3};
    // Read as percentages, the six F digits would give 255 three times, so the unchanged 1, 2, 3
    // show that they were not taken.
    writeInfo(2, "11", "00000000FFFFFF", "");
    LocalFileContext old = lf();
    old.FirmwareVersion = 97;
    EXPECT_TRUE(GetTmpMeasurementInformation(old, files, 1));
    EXPECT_EQ(files[1].LAFnPercent, (std::array<int, 3>{1, 2, 3}));

    // An empty FileSize: not complete, the other values are still taken.
    files[1].StorageFileFlags = 0;
    files[1].FileSize = 11;
    writeInfo(2, "77", "0000", "", QString());
    EXPECT_FALSE(GetTmpMeasurementInformation(lf(), files, 1));
    EXPECT_EQ(files[1].FileSize, 11);
    EXPECT_EQ(files[1].StorageIntervals[1], 7);
    // Only the completeness mark from the file is set; without a size the list and file
    // information flags stay clear.
    EXPECT_EQ(files[1].StorageFileFlags, StatusComplete);

    // Too many interval digits: logged, False, the digits before the overflow stay.
    writeInfo(2, QString(32, '3'), "0000", "");
    // Version 2 puts digit 31 in channel 30, so the 32nd digit has no channel left.
    EXPECT_FALSE(GetTmpMeasurementInformation(lf(), files, 1));
    EXPECT_EQ(files[1].StorageIntervals[30], 3);
    EXPECT_TRUE(log().contains(": GetTmpMeasurementInformation: 9"));

    // No file at all: False, nothing changes.
    files.resize(3);
    files[2].MeasurementID = 99;
    const StorageFileRecord before = files[2];
    EXPECT_FALSE(GetTmpMeasurementInformation(lf(), files, 2));
    EXPECT_EQ(files[2].StorageFileFlags, before.StorageFileFlags);
    // An index past the list gives False here, whereas the name functions throw std::out_of_range
    // for one.
    EXPECT_FALSE(GetTmpMeasurementInformation(lf(), files, 9));
}

TEST_F(LocalFilesTest, ResultFileIsDecodedIntoTheRecord) {
    EXPECT_FALSE(GetTmpMeasurementResult(lf(), files, 1)); // no file

    QByteArray block(ResultBufferSize, '\0');
    block[0] = char(0x80);
    block[1] = 0x40; // LAeq
    // The value is stored low byte first: 10 then 27 is hexadecimal 2710, which is 10000.
    block[5] = char(0x10);
    block[6] = 0x27; // 10000 at offset 5 on type 2144
    write(GetTmpResultFileName(lf(), files, 1), block);
    ASSERT_TRUE(GetTmpMeasurementResult(lf(), files, 1));
    EXPECT_EQ(files[1].ResultValues.LAeq, 10000);
    EXPECT_EQ(files[1].StorageFileFlags, StatusResult);

    // A short file counts as zero-filled; a block without result leaves the flags alone.
    files[1].StorageFileFlags = 0;
    write(GetTmpResultFileName(lf(), files, 1), QByteArray(1, '\0'));
    EXPECT_FALSE(GetTmpMeasurementResult(lf(), files, 1));
    EXPECT_EQ(files[1].StorageFileFlags, 0);
}

TEST_F(LocalFilesTest, AdditionalInformationFromEitherFile) {
    // From the information XML: line feeds become CR LF, the corrected start is taken.
    writeInfo(3, "1", "00", "");
    EXPECT_TRUE(GetAdditionalMeasurementInformation(lf(), files, 1));
    EXPECT_EQ(files[1].Operator, "Ann");
    EXPECT_EQ(files[1].Location, "Hall 3");
    EXPECT_EQ(files[1].Description, "first\r\nsecond");
    EXPECT_EQ(files[1].CorrectedStartTime, 600000010.0);
    // With the XML gone, the next call has to fall back to the text file.
    QFile::remove(GetTmpMeasurementInfoXMLFileName(lf(), files, 1));

    // From the older text file: quoted items, commas and line ends, in the code page.
    files[1].CorrectedStartTime.reset();
    // FC is ü in the single-byte code page. Commas inside quotes belong to the item, and
    // everything after the second item is joined with CR LF into the description, without the
    // quotes.
    write(GetTmpMeasurementInfoFileName(lf(), files, 1),
          "\"M\xFCller\",\"Hall, north\"\r\n\"line one\"\r\nline two\r\n\"line, three\"\r\n");
    EXPECT_TRUE(GetAdditionalMeasurementInformation(lf(), files, 1));
    EXPECT_EQ(files[1].Operator, QStringLiteral("Müller"));
    EXPECT_EQ(files[1].Location, "Hall, north");
    EXPECT_EQ(files[1].Description, "line one\r\nline two\r\nline, three");
    EXPECT_FALSE(files[1].CorrectedStartTime);

    // A text file that ends early: logged, False, the operator read so far stays.
    write(GetTmpMeasurementInfoFileName(lf(), files, 1), "\"Bob\"\r\n");
    EXPECT_FALSE(GetAdditionalMeasurementInformation(lf(), files, 1));
    EXPECT_EQ(files[1].Operator, "Bob");
    EXPECT_TRUE(log().contains(": GetAdditionalMeasurementInformation: 62"));
    QFile::remove(GetTmpMeasurementInfoFileName(lf(), files, 1));

    // Neither file: the default user, empty texts, corrected start untouched.
    files[1].CorrectedStartTime = 5.0;
    EXPECT_FALSE(GetAdditionalMeasurementInformation(lf(), files, 1));
    EXPECT_EQ(files[1].Operator, "Default");
    EXPECT_TRUE(files[1].Location.isEmpty());
    EXPECT_TRUE(files[1].Description.isEmpty());
    EXPECT_EQ(files[1].CorrectedStartTime, 5.0);
    // None of the failures above may put a question to the user; they show only in the return
    // value and the log.
    EXPECT_TRUE(prompts.asked.isEmpty());
}

// A corrected start outside the years the exports can show (2000 to 2099) counts as none, with a log line.
TEST_F(LocalFilesTest, CorrectedStartOutsideTheShownYearsIsIgnored) {
    struct Case {
        const char *text;
        std::optional<double> taken;
    };
    // Times count seconds from the start of 2000. The years 2000 to 2099 have 36525 days, or
    // 3155760000 seconds, so that value is the first one refused and the one before it the last
    // accepted.
    const Case cases[] = {
        {"0", 0.0},
        {"3155759999", 3155759999.0}, // 2099-12-31 23:59:59
        {"3155760000", std::nullopt}, // 2100
        {"1e18", std::nullopt},
        {"1e300", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        writeInfo(3, "1", "00", "");
        // writeInfo always stores the same corrected start, so the file is loaded again and saved
        // with the text of this case, keeping its other values.
        cXMLMeasurementInfo info;
        info.XMLFileName = GetTmpMeasurementInfoXMLFileName(lf(), files, 1);
        ASSERT_EQ(info.LoadMeasurementInfo(), 0);
        info.setCorrectedMeasurementTime(QString::fromLatin1(c.text));
        info.SaveMeasurementInfo();
        // A leftover 5.0 would show that a refused time left the old value standing; it has to be
        // cleared instead.
        files[1].CorrectedStartTime = 5.0;
        const QString before = log();
        EXPECT_TRUE(GetAdditionalMeasurementInformation(lf(), files, 1));
        EXPECT_EQ(files[1].CorrectedStartTime, c.taken);
        // The log grows across the cases, so its size is compared with that before the call: a
        // line is added exactly when the time is refused.
        EXPECT_EQ(log().size() > before.size(), !c.taken);
        // A refused time does not spoil the rest: the call still returns True and the operator is
        // read.
        EXPECT_EQ(files[1].Operator, "Ann");
    }
}
