/*
 * Exercises the panel that turns one measurement record a second into texts, colours and status
 * pictures, along with the formatting functions it builds on. Times are in tenths of a second and
 * levels in tenths of a dB. The panel writes through a view interface, replaced here by a recorder
 * whose maps show which rows were touched. It remembers what it has shown and also writes into the
 * record, setting missing fields to -1, so the order of calls within a test matters.
 */
#include "displays/LiveValues.h"
#include "records/DeviceSetupRecord.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <map>

namespace {

// Stands in for the window and keeps the last text and colour of a row. A row absent from a map
// was not written since the map was last cleared, which is how the tests prove that the panel left
// it alone.
struct RecordingLiveView : LiveValueView {
    std::map<int, QString> text, names;
    std::map<int, qint32> colour;
    int overflow = 0, underrange = 0;
    bool markerVisible = false;
    bool held = false;
    QStringList markPictures;
    // Read back by the panel through RecordPictureTag, so it has to follow each SetRecordPicture.
    QString recordTag = QStringLiteral("0");
    QStringList recordPictures;
    std::map<int, QString> lafn;

    void SetValueText(int row, const QString &t) override { text[row] = t; }
    void SetValueColor(int row, qint32 c) override { colour[row] = c; }
    void SetNameCaption(int row, const QString &t) override { names[row] = t; }
    void SetStatusIcon(StatusIcon i, int n) override { (i == Overflow ? overflow : underrange) = n; }
    bool MarkerPanelVisible() const override { return markerVisible; }
    void SetMarkerPanelVisible(bool v) override { markerVisible = v; }
    bool MarkButtonHeld() const override { return held; }
    void SetMarkPicture(const QString &k) override { markPictures << k; }
    QString RecordPictureTag() const override { return recordTag; }
    void SetRecordPicture(const RecordPicture &p) override {
        recordTag = p.Tag;
        recordPictures << p.Key;
    }
    // Keyed by value number (15 to 17), whereas names is keyed by display row (13 to 15) for the
    // same three captions.
    void SetLAFnSourceText(int v, const QString &t) override { lafn[v] = t; }
};

// Bit n of each mask belongs to value n. With valid false the value counts as received and updated
// but not as valid, and the panel treats it as missing.
void setValue(MeasurementValueRecord &r, int n, qint32 v, bool valid = true) {
    r.SetValue(n, v);
    r.PresentMask |= 1 << n;
    r.UpdatedMask |= 1 << n;
    if (valid)
        r.ValidMask |= 1 << n;
}

} // namespace

TEST(LiveValueTexts, TimesLevelsAndDurations) {
    struct Case {
        qint32 v;
        const char *time, *duration;
    };
    // Tenths are cut off, not rounded: 35999 is 3599.9 s and gives 59:59. From 36000 on a time
    // gains an hours field, while a duration goes on counting minutes, so 900000 is 25:00:00 or
    // 1500:00.
    for (const Case &c : {Case{35999, "59:59", "59:59"}, Case{36000, "1:00:00", "60:00"},
                          Case{900000, "25:00:00", "1500:00"}, Case{754, "1:15", "1:15"}, Case{0, "0:00", "0:00"}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(LiveTimeText(c.v), QLatin1String(c.time));
        EXPECT_EQ(LiveDurationText(c.v), QLatin1String(c.duration));
    }
    const QLocale point(QLocale::English, QLocale::UnitedStates), comma(QLocale::German, QLocale::Germany);
    EXPECT_EQ(LiveLevelText(943, point), "94.3");
    EXPECT_EQ(LiveLevelText(943, comma), "94,3");
    EXPECT_EQ(LiveLevelText(-5, point), "-0.5");
    EXPECT_EQ(LiveLevelText(12345, point), "1234.5"); // no group separator
}

TEST(LiveValueTexts, ColourTable) {
    DeviceSetupRecord setup;
    for (int i = 1; i <= 27; ++i)
        setup.DisplayCode[size_t(i)] = qint16(i % 16); // 0 at none, 15 at row 15
    setup.DisplayCode[16] = 0;
    auto c = LiveValueColors(0, &setup);
    // Codes 0 and 15 leave a row in the button text colour; the other codes mark it as shown on
    // the device.
    for (int row = 1; row < LiveValueRowCount; ++row) {
        const int code = setup.DisplayCode[size_t(row)];
        EXPECT_EQ(c[size_t(row)], code == 0 || code == 15 ? ButtonTextColor : DeviceShownColor) << row;
    }
    // Not measuring: the four fast levels are blue whatever the setup says.
    setup.DisplayCode.fill(0);
    // With all codes at 0 the setup colours nothing, so the blue rows can come from the flag
    // alone.
    c = LiveValueColors(RecordFlag::NotMeasuring, &setup);
    for (int row = 1; row < LiveValueRowCount; ++row) {
        const bool fast = row == 1 || row == 3 || row == 18 || row == 23;
        EXPECT_EQ(c[size_t(row)], fast ? DeviceShownColor : ButtonTextColor) << row;
    }
}

TEST(LiveValueTexts, OptionCaptions) {
    EXPECT_EQ(PeakThresholdCaption(130), "LCpeak> 130dB:");
    // A single-digit percentage is padded to two digits.
    EXPECT_EQ(LAFnCaption(5), "LAF05:");
    EXPECT_EQ(LAFnCaption(95), "LAF95:");
    EXPECT_EQ(LAECaption(1), "LAE (8h): ");
    EXPECT_EQ(LAECaption(0), "LAE (1s): ");
}

TEST(LiveValuePictures, RecordingByStateFlagsAndTenths) {
    struct Case {
        qint16 flags;
        int firmware, storage;
        qint32 time;
        const char *key; // "" none
    };
    // The last digit of the time picks the picture: 100 and 105 are half a second apart and give
    // the two phases of a blink. Storage state 2 gives a picture at firmware 112 but none at 111,
    // and flag 1 gives one even with storage state 0.
    for (const Case &c : {Case{0, 112, 2, 100, "RecordLowLevel"}, Case{0, 112, 2, 105, "RecordHalfFull"},
                          Case{0, 230, 4, 100, "RecordHalfFullRed"}, Case{0, 230, 4, 105, "RecordFullRed"},
                          Case{1, 100, 0, 100, "RecordFullRed"}, Case{0, 111, 2, 100, ""}}) {
        const auto p = RecordingPicture(c.flags, c.firmware, c.storage, c.time);
        EXPECT_EQ(p ? p->Key : QString(), QLatin1String(c.key)) << c.firmware << " " << c.time;
    }
    // With a first argument of 0 the result is 1, whatever the 3 says. Otherwise the second
    // argument is added to 2: 2 + 0 = 2 and 2 + 3 = 5.
    EXPECT_EQ(StatusIconNumber(0, 3), 1);
    EXPECT_EQ(StatusIconNumber(1, 0), 2);
    EXPECT_EQ(StatusIconNumber(1, 3), 5);
}

// One call per second: the time, values, "---" with the field set to -1, colours only on change,
// the marker pictures.
TEST(LiveValuePanelTest, OneSecondCalls) {
    RecordingLiveView view;
    LiveValuePanel panel(view, QLocale(QLocale::English));
    DeviceSetupRecord setup;
    InitSetupDefaults(setup);
    setup.DisplayCode[1] = 6;
    LiveValuePanel::Inputs in;
    in.Setup = &setup;
    in.DeviceState = 10;

    MeasurementValueRecord v;
    setValue(v, 0, 754);
    setValue(v, 1, 943);   // LAF, blue by its display code
    // Value numbers are not display rows: value 3 appears in row 2, value 12 in row 10 and value 7
    // would go to row 5.
    setValue(v, 3, 1000);  // LAFmax
    setValue(v, 12, 754);  // LCpeak> (1), a duration
    setValue(v, 7, 1300, false); // LCpeak received bracketed only
    v.StatusBits = 1;
    v.MarkerFlag = 1;
    v.OverflowCode = 1;
    panel.Display(v, in);
    EXPECT_EQ(view.text[0], "1:15");
    EXPECT_EQ(view.text[1], "94.3");
    EXPECT_EQ(view.colour[1], DeviceShownColor);
    EXPECT_EQ(view.text[2], "100.0");
    EXPECT_EQ(view.colour.count(2), 0u); // already button text: not set again
    EXPECT_EQ(view.text[10], "1:15");
    EXPECT_EQ(view.text.count(5), 0u); // never shown: the design caption stays
    // Display changes the caller's record: the value that was not valid and the one never set both
    // end up as -1.
    EXPECT_EQ(v.LCpeak, -1);
    EXPECT_EQ(v.LAS_Display, -1);
    // Status bit 1 with overflow code 1 gives 2 + 1 = 3; the underrange icon has no code to add
    // and stays at 2.
    EXPECT_EQ(view.overflow, 3);
    EXPECT_EQ(view.underrange, 2);
    EXPECT_TRUE(view.markerVisible);
    EXPECT_EQ(view.markPictures, QStringList{"MarkRaisedDisabledON"});
    EXPECT_TRUE(view.names.empty()) << "the captions are not the second's";

    // The next second carries only the time: LAF keeps its text; the marker clears while held in state 11.
    view.text.clear();
    view.colour.clear();
    // Only the update bit of the time is left. The present and valid bits of LAF still stand, so
    // its row is neither rewritten nor cleared.
    v.UpdatedMask = 1;
    v.Time = 764;
    v.MarkerFlag = 0;
    view.held = true;
    in.DeviceState = 11;
    panel.Display(v, in);
    EXPECT_EQ(view.text.count(1), 0u);
    EXPECT_TRUE(view.colour.empty());
    EXPECT_EQ(view.markPictures.last(), "MarkPressedEnabledOFF");

    // A reset (connection change): every shown row and the time go back to "---".
    v.PresentMask = v.UpdatedMask = v.ValidMask = 0;
    v.StatusBits = 0;
    panel.Display(v, in);
    for (int row : {0, 1, 2, 10})
        EXPECT_EQ(view.text[row], "---") << row;
    // The display code of row 1 is still 6, but a cleared row loses the device colour.
    EXPECT_EQ(view.colour[1], ButtonTextColor);
    EXPECT_EQ(v.Time, -1);
    // The overflow code is still 1; with the status bits at 0 it no longer counts.
    EXPECT_EQ(view.overflow, 1);
    EXPECT_FALSE(view.markerVisible);
    // A second reset leaves cleared rows alone.
    view.text.clear();
    panel.Display(v, in);
    EXPECT_TRUE(view.text.empty());
}

// The LAE, LCpeak> and LAFn captions of a setup's options, and of none: the rows' own and the sources' names.
TEST(LiveValuePanelTest, OptionCaptionsOfASetupOrOfNone) {
    RecordingLiveView view;
    LiveValuePanel panel(view, QLocale(QLocale::English));
    DeviceSetupRecord setup;
    InitSetupDefaults(setup);
    setup.LAEWeighting = 1;
    // These arrays are used from index 1, so threshold 3 lands in row 12 and percentage 1 in row
    // 13. The other captions show the defaults from InitSetupDefaults.
    setup.PeakThreshold[3] = 90;
    setup.LAFnPercent[1] = 5;
    // Numbered names make it visible which entry was taken. They appear only when there are no
    // options; with a setup the LAFn names are built from its percentages.
    std::array<QString, 32> sources;
    for (size_t n = 0; n < sources.size(); ++n)
        sources[n] = QStringLiteral("source %1").arg(n);

    panel.ShowOptionCaptions(OptionCaptionsOf(setup), sources);
    const std::map<int, QString> meter{{7, "LAE (8h): "},     {10, "LCpeak> 130dB:"}, {11, "LCpeak> 135dB:"},
                                       {12, "LCpeak> 90dB:"}, {13, "LAF05:"},         {14, "LAF90:"},
                                       {15, "LAF95:"}};
    EXPECT_EQ(view.names, meter);
    EXPECT_EQ(view.lafn, (std::map<int, QString>{{15, "LAF05"}, {16, "LAF90"}, {17, "LAF95"}}));

    // Called on the same view, so the captions of the setup must all be overwritten: a row left
    // out would still show its old threshold or percentage.
    panel.ShowOptionCaptions(std::nullopt, sources);
    const std::map<int, QString> none{{7, "LAE :"},          {10, "LCpeak> (1) :"}, {11, "LCpeak> (2) :"},
                                      {12, "LCpeak> (3) :"}, {13, "LAFn (1) :"},    {14, "LAFn (2) :"},
                                      {15, "LAFn (3) :"}};
    EXPECT_EQ(view.names, none);
    EXPECT_EQ(view.lafn, (std::map<int, QString>{{15, "source 15"}, {16, "source 16"}, {17, "source 17"}}));
}
