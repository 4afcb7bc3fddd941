/*
 * Hands reply codes straight to the session and checks what they set off: window calls, sent
 * commands, queued jobs and state marks. No bytes are parsed here; a test fills the shared records
 * as needed, passes the argument and then the code, and the session reacts within that last call.
 * A table covers data and error codes one by one. Further tests cover the clean-up queued once per
 * run, the spectrum displays, and calibration results, which go to a log file and the registry and
 * must compare equal under either decimal mark.
 */
#include "SessionRig.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Storage files 1 and 2; file 1 has a result that is not stored yet.
void twoFiles(SessionRig &r) {
    // Index 0 stays at its defaults: the cases address files by index from 1. Commands carry the
    // FileID instead, so a missing result at index 1 is asked for with "gsfr 5".
    auto &files = r.records.Storage.StorageFiles;
    files.resize(3);
    files[1].FileID = 5;
    files[1].ResultAvailable = -1;
    files[2].FileID = 6;
    files[2].ResultAvailable = -1;
    // This bit sets file 2 apart from file 1: with it code 8 just displays the file, without it
    // the result is requested as well.
    files[2].StorageFileFlags = 0x0004;
}

// One row per reaction. The error flag picks the numbering a code belongs to: 10 ends a data
// transfer as data, but reports a failed download as an error.
struct CodeCase {
    const char *name;
    bool error; // LatestError instead of LatestData
    int code;
    // Their meaning depends on the code. For 11 they are the file index and the share received,
    // shown in percent and kept within 1 to 100: 0.004 gives 1 and 1.3 gives 100.
    QVariant argument, argument2;
    std::function<void(SessionRig &)> setup;
    QStringList calls; // window calls and "send" commands, in order
    QStringList jobs;  // queued "job,argument"
    int acknowledge;   // ReplyAcknowledge afterwards (it starts at 0)
};

TEST(ReplyIntake, EachCodeReachesItsReaction) {
    const std::vector<CodeCase> cases = {
        {"new file list", false, 2, {}, {}, nullptr, {"UpdateStorageFileList"}, {"10,0", "28,1"}, 0},
        {"new file list, clean-up queued before",
         false,
         2,
         {},
         {},
         [](SessionRig &r) { r.records.DeviceState.TempFileSyncQueued = StateTrue; },
         {"UpdateStorageFileList"},
         {"10,0"},
         0},
        {"display setup", false, 3, {}, {}, nullptr, {"ShowDisplaySetup"}, {}, 1},
        {"live-value mask", false, 4, {}, {}, nullptr, {"InitSLMDisplaySources"}, {}, 1},
        {"measurement setup", false, 5, {}, {}, nullptr, {"ShowSetupOptions"}, {}, 1},
        {"print setup", false, 6, {}, {}, nullptr, {"ShowPrintSetup"}, {}, 1},
        {"storage setup", false, 7, {}, {}, nullptr, {"ShowStorageSetup"}, {}, 1},
        {"file information, result missing", false, 8, 1, {}, twoFiles, {"send gsfr 5", "DisplayFileInfo 1"}, {}, 1},
        {"file information, result stored", false, 8, 2, {}, twoFiles, {"DisplayFileInfo 2"}, {}, 1},
        {"file information, index outside", false, 8, 9, {}, twoFiles, {"DisplayFileInfo 9"}, {}, 1},
        {"result transfer ended", false, 9, 2, {}, twoFiles, {"DisplayFileInfo 2"}, {}, 0},
        {"data transfer ended", false, 10, 2, 100, nullptr, {"progress 0", "tempstate 2 4"}, {"14,2"}, 0},
        {"data transfer ended, no file", false, 10, -1, 100, nullptr, {"progress 0"}, {}, 0},
        {"data block, tiny share", false, 11, 1, 0.004, nullptr, {"progress 1", "tempstate 1 3"}, {}, 0},
        {"data block, share above one", false, 11, 1, 1.3, nullptr, {"progress 100", "tempstate 1 3"}, {}, 0},
        {"data block, bar already there",
         false,
         11,
         1,
         0.5,
         [](SessionRig &r) { r.window.progress = 50; },
         {"tempstate 1 3"},
         {},
         0},
        {"erase scheduled",
         false,
         12,
         1,
         {},
         [](SessionRig &r) {
             // Has to run first: it resizes the list, and index 1 does not exist before that.
             twoFiles(r);
             r.records.Storage.StorageFiles[1].StorageFileFlags = 0x0200;
         },
         {"DisplayFileInfo 1"},
         {},
         3},
        {"erased",
         false,
         12,
         1,
         {},
         [](SessionRig &r) {
             twoFiles(r);
             r.records.Storage.StorageFiles[1].StorageFileFlags = 0x0400;
         },
         {"DisplayFileInfo 1"},
         {},
         4},
        {"erase, other flags",
         false,
         12,
         1,
         {},
         [](SessionRig &r) {
             twoFiles(r);
             // 0x0600 is 0x0200 and 0x0400 together. Either bit alone sets ReplyAcknowledge to 3
             // or 4; the pair counts as neither and leaves it at 0.
             r.records.Storage.StorageFiles[1].StorageFileFlags = 0x0600;
         },
         {"DisplayFileInfo 1"},
         {},
         0},
        {"flash erase begins", false, 13, 1, {}, nullptr, {}, {"26,1"}, 0},
        {"flash erase done", false, 13, 0, {}, nullptr, {"send gfi"}, {}, 0},
        {"live values, both", false, 14, -1, -1, nullptr, {"DisplayMeasurementValues", "UpdateHistoryGraph"}, {}, 0},
        {"live values, history only", false, 14, 0, 1, nullptr, {"UpdateHistoryGraph"}, {}, 0},
        {"live values, neither", false, 14, 0, 0, nullptr, {}, {}, 0},
        {"third-octave levels, same mode", false, 15, 1, {}, nullptr, {}, {}, 0},
        // The tabs follow the mode where the reports decide them, for a connected meter (ReportDecisionsTest).
        {"octave levels after third-octave", false, 16, 2, {}, nullptr, {"ShowSetupOptions"}, {}, 0},
        {"octave levels, options bit set", false, 16, 8 + 2, {}, nullptr, {}, {}, 0},
        {"configuration confirmed", false, 18, {}, {}, nullptr, {}, {}, 0},
        {"speed changed, fast",
         false,
         21,
         {},
         {},
         [](SessionRig &r) { r.records.DeviceState.FastBaudRateActive = 2; },
         {"picture ConnectionState 4"},
         {},
         0},
        {"speed changed, standard", false, 21, {}, {}, nullptr, {"picture ConnectionState 3"}, {}, 0},
        {"not sent", false, 19, {}, {}, nullptr, {}, {}, 0},
        {"download failed", true, 10, {}, {}, nullptr, {"progress 0"}, {"20,2", "11,0"}, 0},
        {"erase refused, running", true, 12, 1, {}, nullptr, {}, {}, 5},
        {"erase refused, paused", true, 12, 2, {}, nullptr, {}, {}, 6},
        {"configuration flash empty", true, 20, {}, {}, nullptr, {}, {"20,3"}, 0},
        {"result refused", true, 9, {}, {}, nullptr, {}, {}, 0},
    };
    for (const CodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row keeps queued jobs, progress and marks from leaking into the next
        // one.
        SessionRig r;
        Session &s = r.s();
        // Switched on beforehand so that a reaction that stops the timer can be told from one that
        // leaves it alone.
        s.Timer1->SetEnabled(true);
        if (c.setup)
            c.setup(r);
        // Both arguments go in before the code, because the call with the code reacts at once and
        // reads them.
        s.LatestDataArgument(c.argument);
        s.LatestDataArgument2(c.argument2);
        if (c.error)
            s.LatestError(c.code);
        else
            s.LatestData(c.code);
        QStringList calls = r.window.calls;
        for (const QString &cmd : r.sent())
            calls << "send " + cmd;
        calls.sort(); // order across the two logs is not what is checked here
        QStringList expected = c.calls;
        expected.sort();
        // Both lists are sorted, so this fixes which calls came and how often, not their order.
        EXPECT_EQ(calls, expected);
        QStringList jobs;
        // ReadIndex stands one place before the oldest entry, so the index moves on, wrapping at
        // Size, before an entry is read. Equal indexes mean an empty queue.
        for (int i = s.Queue.ReadIndex; i != s.Queue.WriteIndex;) {
            i = (i + 1) % JobQueue::Size;
            jobs << QString("%1,%2").arg(s.Queue.Entries[size_t(i)].Job).arg(s.Queue.Entries[size_t(i)].Argument);
        }
        EXPECT_EQ(jobs, c.jobs);
        EXPECT_EQ(s.ReplyAcknowledge, c.acknowledge);
        EXPECT_EQ(s.ConfigurationConfirmed, c.code == 18 && !c.error);
        // Only the beginning of a flash erase, code 13 with argument 1, stops the timer; its end,
        // argument 0, must not.
        EXPECT_EQ(s.Timer1->Enabled(), !(c.code == 13 && c.argument == 1));
    }
}

TEST(ReplyIntake, TheFileListQueuesTheCleanUpOncePerRun) {
    SessionRig r;
    r.s().LatestData(2);
    ClearDeviceState(r.records.DeviceState); // a reconnect keeps the mark
    r.s().LatestData(2);
    int cleanUps = 0, informations = 0;
    // Goes over the whole array instead of the span between the indexes. No tick runs the queue in
    // this test, so the entries of both replies are still there.
    for (const JobEntry &e : r.s().Queue.Entries) {
        cleanUps += e.Job == Jobs::SyncTempFiles;
        informations += e.Job == Jobs::GetMeasurementInformations;
    }
    EXPECT_EQ(cleanUps, 1);
    // Each list reply asks for the file information again; the mark holds back the clean-up alone.
    EXPECT_EQ(informations, 2);
}

TEST(ReplyIntake, SpectraFollowTheModeAndTheSetup) {
    SessionRig r;
    Session &s = r.s();
    DeviceSetupRecord setup;
    setup.DisplayCode[28] = 6;
    r.records.DeviceSetup = &setup;
    // The displays start at different intervals, 5 and 6, so the loop below can show that both are
    // set from the setup.
    r.window.third.monitorInterval = 5;
    r.window.octave.monitorInterval = 6;
    // Every type: both displays take the setup's spectrum interval (on a 2145 the one the last "som" reply left).
    for (int type : {2145, 2144}) {
        r.records.DeviceState.DeviceType = qint16(type);
        // The second round changes the value to 7, which neither display holds yet, so a skipped
        // update would show.
        setup.DisplayCode[28] = qint16(type == 2145 ? 6 : 7);
        s.LatestData(5);
        EXPECT_EQ(r.window.third.monitorInterval, setup.DisplayCode[28]) << type;
        EXPECT_EQ(r.window.octave.monitorInterval, setup.DisplayCode[28]) << type;
    }

    r.records.Live.CurrentValues.OctaveLevels.fill(-1999);
    r.records.Live.CurrentValues.OctaveLevels[3] = 4512;
    // The argument carries more than the source: 18 reaches the octave display as source 2.
    s.LatestDataArgument(16 + 2);
    s.LatestData(16);
    EXPECT_FALSE(s.ThirdOctaveMode);
    EXPECT_EQ(r.window.octave.lastSource, 2);
    // Stops the test here if the size is wrong, since the next line indexes the levels.
    ASSERT_EQ(r.window.octave.lastLevels.size(), 11u);
    EXPECT_EQ(r.window.octave.lastLevels[3], 4512);
    r.window.calls.clear();
    s.LatestDataArgument(1);
    s.LatestData(15);
    EXPECT_TRUE(s.ThirdOctaveMode);
    // The tabs are the reports' decision, drawn for a connected meter once its step is passed (ReportDecisionsTest).
    EXPECT_EQ(r.window.calls, (QStringList{"ShowSetupOptions"}));
    EXPECT_EQ(r.window.third.lastSource, 1);
    EXPECT_EQ(r.window.third.lastLevels.size(), 34u);
}

// A rig with one chosen meter of four channels. Tests report coefficients through channel() and
// then look at the captions, the log file and the registry value.
struct Calibration : ::testing::Test {
    SessionRig r;
    // The last part is the chosen meter's FtdiSerial and must match the device added in the
    // constructor; the kept result is separate for each meter.
    const QString section = "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\FT12AB";

    Calibration() {
        r.devices.list << SessionDevice{"FT12AB", "214.1", 3};
        r.devices.selected = 1;
        // The meter has said how many channels it has.
        r.records.DeviceState.DeviceFeatureFlags.Store(0);
    }
    // Stores the coefficients before announcing the channel with code 17, the order in which the
    // session expects them. A number outside 0 to 5 is announced without touching the array, so a
    // test can check how the session takes it.
    void channel(int n, float gain, float offset = 0.5f) {
        if (n >= 0 && n < 6) {
            r.records.DeviceState.CalibrationChannels[size_t(n)].Gain = gain;
            r.records.DeviceState.CalibrationChannels[size_t(n)].Offset = offset;
        }
        r.s().LatestDataArgument(n);
        r.s().LatestData(17);
    }
    // A log that was never written reads as an empty list, so "no line" needs no special case.
    // Skipping empty parts drops the piece after the final line end.
    QStringList logLines() const {
        QFile f(r.dir.path() + "/Calibration.log");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }
    QVariant stored() {
        cRegistry &reg = r.ctx.Registry();
        // Section and value name select what Value() returns, so both are set before it is read.
        reg.SectionKey = section;
        reg.ValueKey = "LastCalibrationResult";
        return reg.Value();
    }
};

TEST_F(Calibration, TheSensitivityChannelShowsTheMicrophoneSensitivity) {
    // The sensitivity is 7.268 divided by the gain, and the second caption is its level: 20 *
    // log10(7.268 / 1000) = -42.77. A gain of 2 halves the first to 3.634.
    channel(2, 1.0f, 0.25f);
    EXPECT_EQ(r.window.calls,
              (QStringList{inDesktopMark("caption lblCalibrationValueGain(2) 1.000"),
                           inDesktopMark("caption lblCalibrationValueOffset(2) 0.3"),
                           inDesktopMark("caption lblMicroSensitivity(0) 7.268"),
                           inDesktopMark("caption lblMicroSensitivity(1) = -42.77")}));
    // Other channels only show their own values; six channels move the sensitivity to channel 4.
    r.window.calls.clear();
    channel(0, 2.0f);
    EXPECT_EQ(r.window.calls.size(), 2);
    r.records.DeviceState.DeviceFeatureFlags.Value = 2;
    r.window.calls.clear();
    // Channel 2 held the sensitivity while the features were 0; with the value 2 it shows just its
    // own gain and offset.
    channel(2, 1.0f);
    EXPECT_EQ(r.window.calls.size(), 2);
    channel(4, 2.0f);
    EXPECT_TRUE(r.window.has(inDesktopMark("caption lblMicroSensitivity(0) 3.634")));
    // A channel outside 0 to 5 and a gain of 0 leave the displays alone.
    r.window.calls.clear();
    channel(6, 1.0f);
    EXPECT_TRUE(r.window.calls.isEmpty());
    // The gain is the divisor of the sensitivity, so 0 yields no value to show. The check looks
    // for the sensitivity captions alone, as the channel's own ones may still change.
    channel(4, 0.0f);
    EXPECT_FALSE(r.window.calls.join(';').contains("lblMicroSensitivity"));
    EXPECT_TRUE(logLines().isEmpty()); // no calibration reported
}

TEST_F(Calibration, OneLogLinePerChangedResultAndTheRegistryKeepsTheLast) {
    // Without this flag a channel reply updates the captions but writes no log line.
    r.records.DeviceState.CalibrationFlag.Value = StateTrue;
    channel(2, 1.0f);
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().last().endsWith(inDesktopMark(": 7.268")));
    EXPECT_EQ(stored().toString(), inDesktopMark("7.268"));
    channel(2, 1.0f); // the same result again
    channel(0, 3.0f); // another channel
    EXPECT_EQ(logLines().size(), 1);
    channel(2, 2.0f);
    EXPECT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines().last().endsWith(inDesktopMark(": 3.634")));
    EXPECT_EQ(stored().toString(), inDesktopMark("3.634"));

    // Another meter has its own value.
    r.devices.list[1].FtdiSerial = "FT99ZZ";
    // The gain is the same as before, yet a third line appears: the new serial leads to another
    // registry section, where 3.634 is not yet kept.
    channel(2, 2.0f);
    EXPECT_EQ(logLines().size(), 3);
}

// The result is kept in the desktop's form; a start under another decimal mark meets the same calibration.
TEST_F(Calibration, ADesktopWithAnotherDecimalMarkIsNoNewCalibration) {
    // Both forms are built from named locales, so the test does not depend on the settings of the
    // machine it runs on.
    const RegionalSettings point = RegionalSettings::FromLocale(QLocale::c());
    const RegionalSettings comma = RegionalSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    r.records.DeviceState.CalibrationFlag.Value = StateTrue;
    r.ctx.Regional = point;
    // 7.268 / 1.04 = 6.98846, written as 6.988 with three decimals.
    channel(2, 1.04f);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines().last().endsWith(": 6.988"));
    // The caption follows the desktop's mark each time, while the log and the registry text stay
    // as first written: 6,988 and 6.988 count as the same result. Comma comes last, so the new
    // result below is written under it.
    for (const RegionalSettings &desktop : {comma, point, comma}) {
        r.ctx.Regional = desktop;
        r.window.calls.clear();
        channel(2, 1.04f);
        EXPECT_TRUE(r.window.has("caption lblMicroSensitivity(0) 6" + desktop.DecimalSeparator + "988"));
        EXPECT_EQ(logLines().size(), 1) << logLines().join('\n').toStdString();
        EXPECT_EQ(stored().toString(), "6.988");
    }
    // A new result is logged and kept as the desktop writes it; the other mark then reads it back.
    channel(2, 2.0f);
    ASSERT_EQ(logLines().size(), 2);
    EXPECT_TRUE(logLines().last().endsWith(": 3,634"));
    EXPECT_EQ(stored().toString(), "3,634");
    r.ctx.Regional = point;
    channel(2, 2.0f);
    // The registry holds "3,634" and the desktop now writes a point; comparing the plain texts
    // would have added a line here.
    EXPECT_EQ(logLines().size(), 2);
    // 7.268 / 2.5 = 2.907 differs from the kept 3.634, so a real change is still logged after the
    // switch of marks.
    channel(2, 2.5f);
    EXPECT_EQ(logLines().size(), 3);
}

} // namespace
