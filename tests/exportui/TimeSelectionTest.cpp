#include "exportui/TimeSelection.h"
#include "exportui/frmTimeSelection.h"

#include <QCalendarWidget>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QDateTime Preset(QDate(2023, 5, 4), QTime(10, 15, 42));
const QDateTime Now(QDate(2023, 5, 4), QTime(14, 30, 10));

TEST(TimeSelection, EdgeCases) {
    struct Case {
        const char *what;
        QDate date; // invalid: keep the preset's
        int hour;   // -1: keep
        int minute; // -1: keep
        bool okEnabled;
        QDateTime handed; // invalid: nothing handed over
    } cases[] = {
        {"OK at once keeps the seconds", {}, -1, -1, true, Preset},
        {"another minute", {}, -1, 16, true, QDateTime(QDate(2023, 5, 4), QTime(10, 16))},
        {"another day, same hour and minute", QDate(2023, 5, 2), -1, -1, true,
         QDateTime(QDate(2023, 5, 2), QTime(10, 15))},
        {"later hour today", {}, 15, -1, false, QDateTime(QDate(2023, 5, 4), QTime(15, 15))},
        {"the current minute", {}, 14, 30, true, QDateTime(QDate(2023, 5, 4), QTime(14, 30))},
        {"a minute later than now", {}, 14, 31, false, QDateTime(QDate(2023, 5, 4), QTime(14, 31))},
        {"1999", QDate(1999, 12, 31), -1, -1, false, QDateTime(QDate(1999, 12, 31), QTime(10, 15))},
        {"2000-01-01 00:00", QDate(2000, 1, 1), 0, 0, true, QDateTime(QDate(2000, 1, 1), QTime(0, 0))},
        {"hour 23, minute 59", QDate(2023, 5, 3), 23, 59, true, QDateTime(QDate(2023, 5, 3), QTime(23, 59))},
    };
    for (const Case &c : cases) {
        TimeSelection s;
        s.SetMeasurementStartTime(Preset);
        if (c.date.isValid())
            s.Date = c.date;
        if (c.hour >= 0)
            s.HourCell = {c.hour / 6, c.hour % 6};
        if (c.minute >= 0)
            s.MinuteCell = {c.minute / 10, c.minute % 10};
        EXPECT_EQ(s.CheckStartTime(Now), c.okEnabled) << c.what;
        const auto handed = s.OKValue();
        ASSERT_TRUE(handed.has_value()) << c.what;
        EXPECT_EQ(*handed, c.handed) << c.what;
    }
}

TEST(TimeSelection, PresetCells) {
    struct Case {
        QTime time;
        TimeSelection::Cell hour, minute;
    } cases[] = {
        {QTime(0, 0), {0, 0}, {0, 0}},
        {QTime(23, 59), {3, 5}, {5, 9}},
        {QTime(10, 15), {1, 4}, {1, 5}},
    };
    for (const Case &c : cases) {
        TimeSelection s;
        s.SetMeasurementStartTime(QDateTime(QDate(2023, 5, 4), c.time));
        EXPECT_EQ(s.HourCell.Row, c.hour.Row);
        EXPECT_EQ(s.HourCell.Column, c.hour.Column);
        EXPECT_EQ(s.MinuteCell.Row, c.minute.Row);
        EXPECT_EQ(s.MinuteCell.Column, c.minute.Column);
    }
    TimeSelection none;
    none.Date = QDate();
    EXPECT_FALSE(none.CheckStartTime(Now));
    EXPECT_FALSE(none.OKValue().has_value());
}

// The window: the grids' cells, the check on a cell change, OK, Cancel and the close box.
TEST(TimeSelectionWindow, GridsCheckAndClosing) {
    struct Case {
        const char *what;
        int action; // 0 OK, 1 Cancel, 2 close box
        bool handed;
    } cases[] = {{"OK", 0, true}, {"Cancel", 1, false}, {"close box", 2, false}};
    for (const Case &c : cases) {
        auto *w = new frmTimeSelection;
        QList<QDateTime> handed;
        int unloads = 0;
        w->OnStartTime = [&handed](const QDateTime &t) { handed << t; };
        w->OnUnload = [&unloads] { ++unloads; };
        w->Now = [] { return Now; };
        w->setMeasurementStartTime(Preset);
        w->show();
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Measurement start time"));
        EXPECT_EQ(w->HourGrid->item(3, 5)->text(), QStringLiteral("23"));
        EXPECT_EQ(w->MinuteGrid->item(5, 9)->text(), QStringLiteral("59"));
        EXPECT_EQ(w->HourGrid->currentRow(), 1);
        EXPECT_EQ(w->HourGrid->currentColumn(), 4);
        EXPECT_EQ(w->Calendar1->selectedDate(), Preset.date());

        w->HourGrid->setCurrentCell(2, 3); // 15 h: later than now
        EXPECT_FALSE(w->cmdOK->isEnabled());
        w->HourGrid->setCurrentCell(2, 2); // 14 h
        EXPECT_TRUE(w->cmdOK->isEnabled());
        if (c.action == 0) {
            const QString shot = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
            QDir().mkpath(shot);
            w->grab().save(shot + QStringLiteral("/exportui-start-time.png"));
            QTest::mouseClick(w->cmdOK, Qt::LeftButton);
        } else if (c.action == 1) {
            QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
        } else {
            w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(unloads, 1) << c.what;
        ASSERT_EQ(handed.size(), c.handed ? 1 : 0) << c.what;
        if (c.handed) {
            EXPECT_EQ(handed[0], QDateTime(QDate(2023, 5, 4), QTime(14, 15))) << c.what;
        }
    }
}

} // namespace
