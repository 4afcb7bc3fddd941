/*
 * Checks the graph settings on two levels: GraphSettings alone, which turns the texts of the boxes
 * into values, and the dialog frmDisplaySettings on top of the same kind of record.
 * GraphPropertiesRecord carries the data both ways: its values fill the boxes, and Ok writes the
 * limited and rounded results back. Its GraphMode decides which values are written and which
 * update call the opening window receives, 1 for the history and 3 for the octave display.
 */
#include "mainwindow/GraphSettings.h"
#include "mainwindow/frmGraphProperties.h"

#include "link/GraphProperties.h"
#include "link/GraphProperties.h"
#include "support/WaitFor.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Plays the window that opened the settings. As a QWidget it can be disabled and enabled again by
// the dialog, and as a GraphPropertiesTarget it logs each update call in order, so a test sees
// both which display was told and how often.
class CallingWindow : public QWidget, public GraphPropertiesTarget {
public:
    QStringList calls;
    void UpdateHistoryGraphSetup() override { calls << QStringLiteral("history"); }
    void UpdateThirdOctaveDisplaySetup() override { calls << QStringLiteral("third"); }
    void UpdateOctaveDisplaySetup() override { calls << QStringLiteral("octave"); }
};

} // namespace

TEST(GraphSettings, BandLabels) {
    struct Case {
        bool third;
        int band;
        const char *label;
    };
    // Band 0 is 1000 Hz in both series. An octave step doubles the frequency, so octave band -6 is
    // 1000 / 64 = 15.6, labelled with the nominal 16 Hz; ten third-octave steps make a factor of
    // ten, so band -20 is 10 Hz. The label changes to kHz only above 1000 Hz.
    const Case cases[] = {
        {true, -43, "0.05 Hz"}, {true, -42, "0.06 Hz"}, {true, -40, "0.1 Hz"}, {true, -39, "0.13 Hz"},
        {true, -20, "10 Hz"},   {true, -19, "12.5 Hz"}, {true, -1, "800 Hz"},  {true, 0, "1000 Hz"},
        {true, 1, "1.25 kHz"},  {true, 13, "20 kHz"},   {true, 20, "100 kHz"}, {false, -6, "16 Hz"},
        {false, -5, "31.5 Hz"}, {false, 0, "1000 Hz"},  {false, 1, "2 kHz"},   {false, 4, "16 kHz"},
    };
    for (const Case &k : cases) {
        const float f = k.third ? GraphSettings::ThirdOctaveFrequency(k.band) : GraphSettings::OctaveFrequency(k.band);
        EXPECT_EQ(GraphSettings::BandLabel(k.band, f, QLocale::c()), QString::fromLatin1(k.label))
            << k.third << " " << k.band;
    }
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(GraphSettings::BandLabel(-19, 12.5f, german), QStringLiteral("12,5 Hz"));
    EXPECT_EQ(GraphSettings::BandLabel(10, 10000.0f, german), QStringLiteral("10 kHz"));
    // One band past the 100 kHz of band 20 gives 0 as its frequency.
    EXPECT_FLOAT_EQ(GraphSettings::ThirdOctaveFrequency(21), 0.0f);
}

TEST(GraphSettings, BoxLimits) {
    struct Case {
        const char *text;
        const char *level;
        const char *time;
    };
    // Levels are held to -100 through 300 and times to 1 through 280000, while a text without a
    // number, even an empty one, comes back as it was. The two differ on "400dB": the level limit
    // acts on the leading 400 and returns 300, the time limit leaves the whole text alone.
    const Case cases[] = {
        {"350", "300", "350"}, {"-150", "-100", "1"}, {"0.4", "0.4", "1"},      {"280001", "300", "280000"},
        {"abc", "abc", "abc"}, {"", "", ""},          {"20.5", "20.5", "20.5"}, {"400dB", "300", "400dB"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(GraphSettings::LimitLevel(QString::fromLatin1(k.text)), QString::fromLatin1(k.level)) << k.text;
        EXPECT_EQ(GraphSettings::LimitTime(QString::fromLatin1(k.text)), QString::fromLatin1(k.time)) << k.text;
    }
}

TEST(GraphSettings, HistoryValuesAreLimitedAndRounded) {
    CallingWindow window;
    GraphPropertiesRecord props;
    props.GraphMode = 1;
    props.HistoryLevelMax = 120;
    props.HistoryLevelMin = 20;
    props.HistoryTimeSpan = 10;
    props.CallingForm = &window;
    props.CallingWindow = &window;
    GraphSettings s(props);
    s.Load();
    EXPECT_TRUE(s.ShowTimeFrame);
    EXPECT_FALSE(s.ShowBandFrame);
    EXPECT_EQ((QStringList{s.MaximumText, s.MinimumText, s.TimeText}), (QStringList{"120", "20", "10"}));

    // Each text lies outside its range, and they are set without calling the limit functions, so
    // the limits found in the record afterwards were applied by Ok itself.
    s.MaximumText = QStringLiteral("350");
    s.MinimumText = QStringLiteral("-150");
    s.TimeText = QStringLiteral("0.4");
    ASSERT_TRUE(s.Ok());
    EXPECT_EQ(props.HistoryLevelMax, 300);
    EXPECT_EQ(props.HistoryLevelMin, -100);
    EXPECT_EQ(props.HistoryTimeSpan, 1);

    // Halves round to the even neighbour: 21.5 becomes 22, but 20.5 becomes 20, where rounding up
    // would give 21.
    s.MaximumText = QStringLiteral("21.5");
    s.MinimumText = QStringLiteral("20.5");
    s.Ok();
    EXPECT_EQ(props.HistoryLevelMax, 22);
    EXPECT_EQ(props.HistoryLevelMin, 20);
    EXPECT_EQ(window.calls, (QStringList{"history", "history"}));

    // A mode without a graph makes Ok return false, and the window gets no further update call.
    props.GraphMode = 7;
    EXPECT_FALSE(s.Ok());
    EXPECT_EQ(window.calls.size(), 2);
}

TEST(GraphSettings, OctaveDialogPicksBandsByPosition) {
    CallingWindow window;
    GraphPropertiesRecord props;
    props.GraphMode = 3;
    props.SpectrumLevelMax = 100;
    props.SpectrumLevelMin = 0;
    props.OctaveFirstBand = -6;
    props.OctaveLastBand = 4;
    // A marker value: it must still be 99 after OK, which shows that octave mode leaves the
    // third-octave range alone.
    props.ThirdOctaveFirstBand = 99;
    // The band lists run from the first to the last list band, here 4 - (-6) + 1 = 11 entries, so
    // an entry's band is its index plus ListFirstBand.
    props.ListFirstBand = -6;
    props.ListLastBand = 4;
    props.CallingForm = &window;
    props.CallingWindow = &window;
    window.show();

    // The dialog is deleted after OK or Cancel. The QPointer turns null at that moment, which is
    // what the waits below look for.
    QPointer<frmDisplaySettings> dialog = new frmDisplaySettings(props);
    dialog->show();
    EXPECT_FALSE(window.isEnabled());
    EXPECT_FALSE(dialog->fraXAxisSLM->isVisible());
    ASSERT_EQ(dialog->cbOctBandMin->count(), 11);
    EXPECT_EQ(dialog->cbOctBandMin->itemText(0), QStringLiteral("16 Hz"));
    EXPECT_EQ(dialog->cbOctBandMax->itemText(10), QStringLiteral("16 kHz"));
    EXPECT_EQ(dialog->cbOctBandMax->currentIndex(), 10);
    // 63 Hz is entry 2, so the band stored is -6 + 2 = -4; 8 kHz is entry 9 and gives band 3.
    dialog->cbOctBandMin->setCurrentIndex(dialog->cbOctBandMin->findText(QStringLiteral("63 Hz")));
    dialog->cbOctBandMax->setCurrentIndex(dialog->cbOctBandMax->findText(QStringLiteral("8 kHz")));
    dialog->txtMaximumYAxis->setText(QStringLiteral("350"));
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);

    EXPECT_EQ(props.OctaveFirstBand, -4);
    EXPECT_EQ(props.OctaveLastBand, 3);
    EXPECT_EQ(props.SpectrumLevelMax, 300);
    EXPECT_EQ(props.ThirdOctaveFirstBand, 99);
    EXPECT_EQ(window.calls, QStringList{"octave"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    EXPECT_TRUE(window.isEnabled());

    // Cancel changes nothing and gives the window back.
    dialog = new frmDisplaySettings(props);
    dialog->show();
    // 50 is within the limits, so a maximum still at 300 afterwards shows that Cancel dropped the
    // text.
    dialog->txtMaximumYAxis->setText(QStringLiteral("50"));
    QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, EventWaitMs));
    EXPECT_EQ(props.SpectrumLevelMax, 300);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(window.calls.size(), 1);
}
