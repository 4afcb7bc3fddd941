/*
 * Exercises a spectrum control that takes band levels as one list, sums them and draws columns,
 * axes and labels into an image. Band levels come in hundredths of a dB, while axis limits are set
 * in whole dB. Every spectrum carries the ID of its weighting; the control follows a change of
 * weighting, but holds back for a while after the user has picked one. The tests need no window:
 * they read back values, labels and single pixels of the drawn image.
 */
#include "displays/BandFrequencies.h"
#include "displays/BandDisplayControl.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// As the window sets a display up: three weightings, bands -20 to 13.
BandDisplayControl thirdOctave() {
    BandDisplayControl c(BandDisplayControl::ThirdOctave, QLocale::c());
    c.ClearSourceList();
    c.AddSource(0, "Z-Weighting");
    c.AddSource(1, "A-Weighting");
    c.AddSource(2, "C-Weighting");
    // Both ends count: 13 - (-20) + 1 = 34 bands, the length a full spectrum must have below.
    c.SetOctaveBandMin(-20);
    c.SetOctaveBandMax(13);
    return c;
}

} // namespace

TEST(SpectrumDisplay, SetDataSumAndSourcePick) {
    BandDisplayControl c = thirdOctave();
    int selects = 0;
    // Set after the helper has added its sources, so nothing from the setup is counted.
    c.SourceSelect = [&] { ++selects; };
    // Eleven values do not fill 34 bands: the call returns 0 and the sum reads -99.
    EXPECT_EQ(c.SetData(1, std::vector<qint16>(11, 0)), 0);
    EXPECT_DOUBLE_EQ(c.SumLevel(), -99);
    EXPECT_EQ(c.SetData(1, std::vector<qint16>(34, 0)), 33);
    // Levels add by energy: 34 bands at 0 dB give 10*log10(34) = 15.3 dB. At -1999, which is
    // -19.99 dB a band, the sum drops to -4.7.
    EXPECT_NEAR(c.SumLevel(), 15.3, 0.05);
    EXPECT_EQ(selects, 1); // followed the data from Z to A
    EXPECT_EQ(c.SetData(1, std::vector<qint16>(34, -1999)), 33);
    EXPECT_NEAR(c.SumLevel(), -4.7, 0.05);

    // The user's pick holds for two spectra of another weighting; the third switches once.
    c.ChooseSource(0);
    // The pick itself raises the event, taking the count from 1 to 2.
    EXPECT_EQ(selects, 2);
    for (int i = 0; i < 2; ++i) {
        c.SetData(2, std::vector<qint16>(34, 0));
        EXPECT_EQ(c.DataSource(), 0);
    }
    c.SetData(2, std::vector<qint16>(34, 0));
    EXPECT_EQ(c.DataSource(), 2);
    EXPECT_EQ(c.Source().Caption, "C-Weighting");
    EXPECT_EQ(c.SourceCaptionColor(), BandDisplayControl::SourceColors[2].LineColor);
    EXPECT_EQ(selects, 3);
    // The current ID or an unknown one changes nothing and raises nothing.
    c.SetDataSource(2);
    c.SetDataSource(9);
    EXPECT_EQ(c.DataSource(), 2);
    EXPECT_EQ(selects, 3);
}

TEST(SpectrumDisplay, PropertyRanges) {
    BandDisplayControl c = thirdOctave();
    struct Case {
        void (BandDisplayControl::*set)(int);
        int (BandDisplayControl::*get)() const;
        int value, expected;
    };
    using C = BandDisplayControl;
    // One control runs through the cases in order, and a refused value leaves the earlier one in
    // place. So -51 and 191 keep the lower limit at its initial -20 before -50 is taken; with -50
    // first, the expected values of the refused cases would change.
    for (const Case &k : {Case{&C::SetYAxis_Min, &C::YAxis_Min, -51, -20}, Case{&C::SetYAxis_Min, &C::YAxis_Min, 191, -20},
                          Case{&C::SetYAxis_Min, &C::YAxis_Min, -50, -50}, Case{&C::SetYAxis_Max, &C::YAxis_Max, 201, 150},
                          Case{&C::SetYAxis_Max, &C::YAxis_Max, -41, 150}, Case{&C::SetYAxis_Max, &C::YAxis_Max, 200, 200},
                          Case{&C::SetOctaveAxisMin, &C::OctaveAxisMin, -44, -18},
                          Case{&C::SetOctaveAxisMin, &C::OctaveAxisMin, -43, -43},
                          Case{&C::SetOctaveAxisMax, &C::OctaveAxisMax, 21, 13}}) {
        (c.*k.set)(k.value);
        EXPECT_EQ((c.*k.get)(), k.expected) << k.value;
    }
    BandDisplayControl o(BandDisplayControl::Octave);
    o.SetOctaveAxisMax(5);
    o.SetOctaveAxisMin(-7);
    EXPECT_EQ(o.OctaveAxisMax(), 4);
    EXPECT_EQ(o.OctaveAxisMin(), -6);
    // A new band bound resets every value.
    c.SetData(1, std::vector<qint16>(34, 500));
    // Bands -20 to 12 are 33 values, all back at -1999 instead of the 500 just set.
    c.SetOctaveBandMax(12);
    EXPECT_EQ(c.BandValues(), std::vector<qint16>(33, -1999));
    EXPECT_EQ(c.OctaveBandMax(), 12);
}

TEST(SpectrumDisplay, LabelsStepsAndCursorWidths) {
    const QLocale point = QLocale::c(), comma(QLocale::German);
    struct Case {
        bool third;
        int band;
        const char *label;
    };
    for (const Case &k : {Case{true, 0, "1k"}, Case{true, 1, "1.25k"}, Case{true, 2, "1.6k"}, Case{true, 3, "2k"},
                          Case{true, 4, "2.5k"}, Case{true, -1, "800"}, Case{true, -10, "100"},
                          Case{false, -5, "31.5"}, Case{false, 4, "16k"}}) {
        // Band 0 is 1 kHz in both series, so four bands up is 2.5k in third octaves but 16k in
        // octaves.
        const float f = k.third ? ThirdOctaveFrequency(k.band) : OctaveFrequency(k.band);
        EXPECT_EQ(k.band >= 0 ? BandLabelUpward(f, point) : BandLabelDownward(f, point), k.label) << k.band;
    }
    EXPECT_EQ(BandLabelUpward(ThirdOctaveFrequency(1), comma), "1,25k");
    // In hundredths of a dB: a span of 170 dB gets steps of 20 dB, one of 150 dB steps of 10 dB.
    EXPECT_EQ(BandDisplayControl::LevelStep(0, -2000, 15000), 2000);
    EXPECT_EQ(BandDisplayControl::LevelStep(0, 0, 15000), 1000);
    for (auto [twips, width] : {std::pair{3999, 1}, {4000, 2}, {6999, 2}, {7000, 3}})
        EXPECT_EQ(BandDisplayControl::CursorWidthFor(twips), width) << twips;
}

TEST(SpectrumDisplay, Drawing) {
    BandDisplayControl c = thirdOctave();
    c.SetYAxis_Min(0);
    // The axis starts at -18 by default, which would leave out bands -20 and -19 probed below.
    c.SetOctaveAxisMin(-20);
    c.Resize(680, 300);
    // Level labels of 0 to 150 dB in 10 dB steps, "dB " on the second highest.
    ASSERT_EQ(c.LevelLabels.size(), 15);
    // The 15 labels stand for 0 to 140, so index 13 is where 130 would be.
    EXPECT_EQ(c.LevelLabels[13].Text, "dB ");
    EXPECT_EQ(c.LevelLabels[0].Text, "0 ");
    bool oneK = false;
    for (const auto &l : c.BandLabels)
        oneK |= l.Text == "1k";
    EXPECT_TRUE(oneK);
    std::vector<qint16> v(34, 6000);
    v[0] = -3000; // below the minimum: no column
    c.SetData(1, v);
    const QImage &g = c.Graph();
    // The &H notation holds blue in the high byte and red in the low one, so 1E9945 becomes 45991E
    // here.
    const QRgb fill = 0xFF000000 | 0x45991E; // A-weighting's fill &H001E9945
    const int band1 = int(c.BandPosition(-19));
    // At 60 dB on an axis of 0 to 150 the column fills about 40 % of the height, so row 250 of 300
    // lies well inside it.
    EXPECT_EQ(g.pixel(band1, 250) & 0xFFFFFF, fill & 0xFFFFFF);
    const int band0 = int(c.BandPosition(-20));
    EXPECT_NE(g.pixel(band0, 298) & 0xFFFFFF, fill & 0xFFFFFF);
    // The sum below the minimum lies two pixels above the bottom.
    c.SetYAxis_Max(200);
    c.SetYAxis_Min(190);
    // The sum of 15.3 dB is far below the new minimum of 190.
    c.SetData(1, std::vector<qint16>(34, 0));
    EXPECT_EQ(c.Graph().pixel(100, 298) & 0xFFFFFF, 0xC0C000u); // &H0000C0C0
    // Equal limits: no grid, no labels, no columns; a cursor outside the values shows "---".
    c.SetYAxis_Max(190);
    EXPECT_TRUE(c.LevelLabels.isEmpty());
    // The bands now start at 0, which puts the cursor at -5 outside them.
    c.SetOctaveBandMin(0);
    c.SetBandCursor(-5);
    EXPECT_TRUE(c.CursorText.contains("---"));
}
