#include "mainwindow/StartInfo.h"
#include "mainwindow/frmInfo.h"
#include "mainwindow/frmProgramStartInfo.h"

#include "link/AppContext.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(StartInfo, ClosesOnTheFifthTick) {
    AppContext ctx;
    EXPECT_EQ(ctx.WindowsVersion, 0);
    StartInfo splash(ctx);
    splash.Load();
    EXPECT_TRUE(ctx.StartInfoVisible);
    EXPECT_NE(ctx.WindowsVersion, 0);
    EXPECT_EQ(splash.Platform, ctx.WindowsVersionText);
    EXPECT_EQ(splash.Version, QStringLiteral("Version 1.4.4"));
    EXPECT_EQ(splash.CompanyProduct, QStringLiteral("ORMEL Feldtronik GmbH"));
    for (int tick = 1; tick <= 4; ++tick) {
        EXPECT_FALSE(splash.Tick()) << tick;
        EXPECT_TRUE(ctx.StartInfoVisible);
    }
    EXPECT_TRUE(splash.Tick());
    EXPECT_FALSE(ctx.StartInfoVisible);
}

TEST(StartInfo, WindowClosesOnAKeyOrAClick) {
    AppContext ctx;
    for (const int way : {0, 1, 2}) {
        QPointer<frmProgramStartInfo> splash = new frmProgramStartInfo(ctx);
        splash->show();
        EXPECT_TRUE(ctx.StartInfoVisible);
        EXPECT_EQ(splash->lblProductName->text(), QStringLiteral("Fieldbench"));
        EXPECT_EQ(splash->lblProductName->font().pointSizeF(), 18.0); // fits without shrinking
        QTest::keyClick(splash, Qt::Key_Shift);                       // produces no character
        EXPECT_TRUE(ctx.StartInfoVisible);
        if (way == 0)
            QTest::keyClick(splash, Qt::Key_Escape);
        else if (way == 1)
            QTest::mouseClick(splash->lblVersion, Qt::LeftButton);
        else
            for (int tick = 0; tick < StartInfo::Ticks; ++tick)
                splash->Timer1_Timer();
        EXPECT_FALSE(ctx.StartInfoVisible) << way;
        QTRY_VERIFY(splash.isNull());
    }
}

TEST(StartInfo, InformationWindowShowsTheVersion) {
    QPointer<frmAbout> about = new frmAbout;
    about->show();
    EXPECT_EQ(about->windowTitle(), QStringLiteral("Info to Fieldbench"));
    EXPECT_EQ(about->lblVersion->text(), QStringLiteral("Version 1.4.4  "));
    EXPECT_EQ(about->lblTitle->text(), QStringLiteral("Fieldbench"));
    EXPECT_EQ(about->lblCompanyname->text(), QStringLiteral("ORMEL Feldtronik GmbH"));
    QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    QTRY_VERIFY(about.isNull());
}
