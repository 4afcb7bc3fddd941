/*
 * Checks the small helpers one by one: path texts, hexadecimal and float conversions, colours,
 * rounding, file dates, event pumping and window state. Most are pure functions run over tables of
 * input and expected result. The tests that need a CoreContext make their own, and those that
 * write a log or a file point it at a temporary folder. The widget, palette and timer tests rely
 * on a running Qt application.
 */
#include "core/Helpers.h"
#include "core/CoreContext.h"
#include "core/HelpersUi.h"
#include "core/NumberText.h"
#include "support/TempEnv.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

TEST(Helpers, PathTexts) {
    const std::pair<const char *, const char *> titles[] = {
        {"/a/b.txt", "b.txt"}, {"b.txt", "b.txt"}, {"/a/b/", ""}, {"", ""}, {"/", ""}};
    for (const auto &[in, out] : titles)
        EXPECT_EQ(FileTitle(in), out) << in;

    // The cut is at the last dot of the whole text, not of the file name: "/a.b/file" has its last
    // dot in the folder and becomes "/a", and ".hidden" becomes empty.
    const std::pair<const char *, const char *> stems[] = {
        {"/a.b/file", "/a"}, {"file", "file"}, {"x.tar.gz", "x.tar"}, {".hidden", ""}, {"/a/b.", "/a/b"}};
    for (const auto &[in, out] : stems)
        EXPECT_EQ(RemoveFileExtension(in), out) << in;
}

TEST(Helpers, IntervalCodes) {
    for (int code : {0, 15})
        EXPECT_FALSE(IsIntervalActive(code)) << code;
    for (int code : {1, 2, 14, 16, -1})
        EXPECT_TRUE(IsIntervalActive(code)) << code;
}

TEST(Helpers, ReduceInputStringCutsMiddleFolders) {
    struct Row {
        const char *text;
        int room;
        const char *result;
    };
    // The root and the file name stay, and folders drop out from the left until the text fits. The
    // path to datei.xml has 36 characters: room 25 keeps Messung (24 characters), room 30 keeps
    // Daten as well (exactly 30). If even the shortest form is too long, as
    // "//server/.../file.txt" with 21 characters in room 20, the text comes back whole.
    const Row rows[] = {
        {"C:/Programme/Daten/Messung/datei.xml", 20, "C:/.../datei.xml"},
        {"C:/Programme/Daten/Messung/datei.xml", 30, "C:/.../Daten/Messung/datei.xml"},
        {"C:/Programme/Daten/Messung/datei.xml", 25, "C:/.../Messung/datei.xml"},
        {"C:/Programme/Daten/Messung/datei.xml", 36, "C:/Programme/Daten/Messung/datei.xml"},
        {"/home/user/Documents/Kerno/setup.xml", 20, "/.../Kerno/setup.xml"},
        {"//server/share/folder/sub/file.txt", 21, "//server/.../file.txt"},
        {"//server/share/folder/sub/file.txt", 20, "//server/share/folder/sub/file.txt"},
        {"a-long-name-without-any-folder.xml", 10, "a-long-name-without-any-folder.xml"},
        {"C:/Programme/averyveryverylongfilename.xml", 10, "C:/Programme/averyveryverylongfilename.xml"},
        {"short", 0, "short"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ReduceInputString(r.text, r.room), r.result) << r.text << " in " << r.room;
}

TEST(Helpers, ReduceInputStringMeasuresTheControl) {
    TempEnv env;
    CoreContext ctx{QStringLiteral("M214_Kerno.log")};
    ctx.LogFolder = env.path();
    const QString path = "/home/user/Documents/ORMEL/Kerno/Setups/setup.xml";
    // This overload takes its room from the control's width: 4000 pixels hold the whole path, 200
    // force a cut. Only the two ends are checked there, as the number of folders kept depends on
    // the font.
    QLineEdit wide;
    wide.resize(4000, 20);
    EXPECT_EQ(ReduceInputString(ctx, path, &wide), path);
    QLineEdit narrow;
    narrow.resize(200, 20);
    const QString reduced = ReduceInputString(ctx, path, &narrow);
    EXPECT_TRUE(reduced.startsWith("/.../")) << reduced.toStdString();
    EXPECT_TRUE(reduced.endsWith("/setup.xml"));
    // Without a control the result is empty and a line goes to the log; its file is looked for
    // only after this call.
    EXPECT_EQ(ReduceInputString(ctx, path, nullptr), QString());
    EXPECT_TRUE(QFile::exists(env.path() + "/M214_Kerno.log"));
}

TEST(Helpers, HexToLong) {
    // The result is a signed 32-bit number, so eight digits from 80000000 up turn negative:
    // FF000000 is 4278190080 - 4294967296 = -16777216. Four digits do not: FFFF stays 65535. The
    // prefix counts in either case, and with no digits behind it the result is 0.
    const std::pair<const char *, qint32> rows[] = {
        {"&HFF", 255},      {"&HFFFF", 65535}, {"&H100", 256}, {"&HFF000000", -16777216},
        {"&HFFFFFFFF", -1}, {"&H0", 0},        {"&hff", 255},  {"&H7FFFFFFF", 2147483647},
        {"&H1A2B", 0x1A2B}, {"&H", 0},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(HexToLong(in), out) << in;
}

// The widest hexadecimal field of a reply has eight digits; all of them count.
TEST(Helpers, LeadingHexValueReadsUpToEightDigits) {
    // Unlike HexToLong the result has 64 bits, so FFFFFFFF stays positive. Reading stops at the
    // first character that is no hexadecimal digit, and a ninth digit is left out rather than
    // shifting the others.
    const std::pair<const char *, qint64> rows[] = {
        {"00000001", 1},
        {"FFFFFFFF", 4294967295LL},
        {"80000000", 2147483648LL},
        {"123456789", 0x12345678},
        {"1F", 31},
        {"7Z", 7},
        {"Z", 0},
        {"", 0},
        {"0000000A", 10},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(LeadingHexValue(in), out) << in;
}

TEST(Helpers, SingleHexConversions) {
    const std::pair<float, const char *> rows[] = {
        {1.0f, "3F800000"}, {0.0f, "00000000"}, {-2.5f, "C0200000"}, {7.268f, "40E89375"}, {-0.0f, "80000000"}};
    for (const auto &[value, hex] : rows) {
        EXPECT_EQ(SingleToHex(value), hex) << value;
        const float back = HexToSingle(hex);
        // Compared by bytes because -0.0f == 0.0f holds, and a lost sign bit would pass.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << hex;
    }
    EXPECT_EQ(HexToSingle("3f800000"), 1.0f);
    for (const char *wrongLength : {"3F80000", "3F8000000", ""})
        EXPECT_EQ(HexToSingle(wrongLength), 0.0f) << wrongLength;
    // A pair that is no number gives its leading hexadecimal digit, or 0.
    const auto bits = [](quint32 b) {
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    // The text is read in pairs: "3Z" gives 03 and "Z3" gives 00. In "3F80-01x" the pair "-0"
    // gives 00 and "1x" gives 01.
    EXPECT_EQ(HexToSingle("3Z800000"), bits(0x03800000u));
    EXPECT_EQ(HexToSingle("Z3800000"), bits(0x00800000u));
    EXPECT_EQ(HexToSingle("3F80-01x"), bits(0x3F800001u));
}

TEST(Helpers, ScaleColor) {
    struct Row {
        qint32 colour;
        float factor;
        qint32 result;
    };
    // Each of the three low bytes is scaled alone, rounded half to even and held within 0 to 255:
    // F0 is 240, times 1.125 is 270, so FF. The top byte is dropped, and a negative factor gives
    // 0.
    const Row rows[] = {
        {0x808080, 1.125f, 0x909090},
        {0xF0F0F0, 1.125f, 0xFFFFFF},
        {0x102030, 2.0f, 0x204060},
        {0x050301, 1.5f, 0x080402}, // 7.5 -> 8, 4.5 -> 4, 1.5 -> 2
        {qint32(0x8000000Fu), 1.0f, 0x00000F},
        {0x123456, 0.0f, 0},
        {0x123456, -1.0f, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ScaleColor(r.colour, r.factor), r.result) << std::hex << r.colour << " * " << r.factor;
}

TEST(Helpers, SystemColorIsBlueGreenRed) {
    // Index 15 is the button face. Red sits in the low byte, the reverse of QRgb, and an unknown
    // index gives 0.
    const QColor face = QGuiApplication::palette().color(QPalette::Button);
    EXPECT_EQ(GetSystemColor(15), (face.blue() << 16) | (face.green() << 8) | face.red());
    EXPECT_EQ(GetSystemColor(9999), 0);
}

TEST(Helpers, Log10AndRounding) {
    EXPECT_DOUBLE_EQ(Log10(1000.0), 3.0);
    EXPECT_DOUBLE_EQ(Log10(1.0), 0.0);
    for (double bad : {0.0, -1.0}) {
        try {
            Log10(bad);
            FAIL() << bad;
        } catch (const RunTimeError &e) {
            EXPECT_EQ(e.Number, 5);
        }
    }
    // Ties go to the even neighbour on both sides of zero, so 2.5 gives 2 but 3.5 gives 4.
    const std::pair<double, double> rounding[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.49, 0}, {2.51, 3}};
    for (const auto &[in, out] : rounding)
        EXPECT_EQ(RoundHalfEven(in), out) << in;
}

TEST(Helpers, FileCreationDate) {
    TempEnv env;
    FileSystem fs;
    const QString path = env.path() + "/f.txt";
    EXPECT_FALSE(GetFileCreationDate(fs, path).isValid());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QDateTime created = GetFileCreationDate(fs, path);
    ASSERT_TRUE(created.isValid());
    // A minute of tolerance leaves room for coarse file times and a slow machine.
    EXPECT_LE(qAbs(created.secsTo(QDateTime::currentDateTime())), 60);
}

TEST(Helpers, SafeDoEventsRunsEventsAndDoesNotNest) {
    CoreContext ctx{QStringLiteral("M214_Kerno.log")};
    bool outerRan = false;
    bool innerRanInside = false;
    bool innerRan = false;
    // The timer fires inside the SafeDoEvents call below, so SafeDoEventsActive is set by then.
    // The second timer is already due when the nested call runs; had that call pumped events,
    // innerRan could be true at once.
    QTimer::singleShot(0, [&] {
        outerRan = true;
        QTimer::singleShot(0, [&] { innerRan = true; });
        SafeDoEvents(ctx); // nested: returns at once
        innerRanInside = innerRan;
        EXPECT_TRUE(ctx.SafeDoEventsActive);
    });
    SafeDoEvents(ctx);
    EXPECT_TRUE(outerRan);
    EXPECT_FALSE(innerRanInside);
    EXPECT_FALSE(ctx.SafeDoEventsActive);
    // Whether the first pass also ran the second timer is left open, so up to ten more passes may
    // deliver it.
    for (int i = 0; i < 10 && !innerRan; ++i)
        SafeDoEvents(ctx);
    EXPECT_TRUE(innerRan);
}

TEST(Helpers, WindowHelpers) {
    EXPECT_FALSE(ActivateWindow(nullptr));
    SetTopMost(nullptr, true);
    QWidget w;
    w.show();
    SetTopMost(&w, true);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a widget when its window flags change, so SetTopMost has to show it again.
    EXPECT_TRUE(w.isVisible());
    SetTopMost(&w, false);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    w.showMinimized();
    EXPECT_TRUE(ActivateWindow(&w));
    EXPECT_FALSE(w.isMinimized());
    // A window that is not minimized also counts as activated.
    EXPECT_TRUE(ActivateWindow(&w));
}
