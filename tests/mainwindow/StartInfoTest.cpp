/*
 * Drives the splash's logic object directly, then the splash window, the information window and
 * finally the main window's Help command that opens the latter. The splash tests share an
 * AppContext with the code under test: its StartInfoVisible flag is set while the splash is up and
 * cleared once it ends, whether by ticks, a key or a click. The last test judges the pictures by
 * counting pixels, and leaves screenshots of both windows behind.
 */
#include "WindowRig.h"

#include "mainwindow/StartInfo.h"
#include "mainwindow/frmInfo.h"
#include "mainwindow/frmProgramStartInfo.h"

#include "link/AppContext.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <gtest/gtest.h>

namespace {

// How many pixels of a widget's inside differ from its first one: none for an empty or a plain picture.
int picturePixels(QWidget *picture) {
    // Only the contents rectangle is grabbed, so a frame around the picture doesn't count as
    // drawing. With an empty image the loops don't run, and pixel (0, 0) is not read.
    const QImage image = picture->grab(picture->contentsRect()).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != image.pixel(0, 0);
    return count;
}

} // namespace

TEST(StartInfo, ClosesOnTheFifthTick) {
    AppContext ctx;
    // Zero before Load() makes the check for a non-zero value below show that Load() filled it in.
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
    // 0 is Escape, 1 a click on the version label, 2 a click on the logo, 3 the timer running out.
    for (const int way : {0, 1, 2, 3}) {
        // Its owner deletes it (a message may have its loop inside the splash's show()).
        const auto splash = std::make_unique<frmProgramStartInfo>(ctx);
        splash->show();
        EXPECT_TRUE(ctx.StartInfoVisible);
        EXPECT_EQ(splash->lblProductName->text(), QStringLiteral("Fieldbench"));
        EXPECT_EQ(splash->lblProductName->font().pointSizeF(), 18.0); // fits without shrinking
        QTest::keyClick(splash.get(), Qt::Key_Shift);                 // produces no character
        EXPECT_TRUE(ctx.StartInfoVisible);
        if (way == 0)
            QTest::keyClick(splash.get(), Qt::Key_Escape);
        else if (way == 1)
            QTest::mouseClick(splash->lblVersion, Qt::LeftButton);
        else if (way == 2)
            QTest::mouseClick(splash->imgLogo, Qt::LeftButton);
        else
            for (int tick = 0; tick < StartInfo::Ticks; ++tick)
                splash->Timer1_Timer();
        // The splash is still read here after closing, so closing may hide it but must not delete
        // it.
        EXPECT_FALSE(ctx.StartInfoVisible) << way;
        EXPECT_FALSE(splash->isVisible()) << way;
    }
}

TEST(StartInfo, InformationWindowShowsTheVersion) {
    // The window has no parent, and the QPointer turns null when it is deleted. The wait at the
    // end thus shows that OK destroys the window, not just hides it, even if the deletion is
    // deferred to the event loop.
    QPointer<frmAbout> about = new frmAbout;
    about->show();
    EXPECT_EQ(about->windowTitle(), QStringLiteral("Info to Fieldbench"));
    EXPECT_EQ(about->lblVersion->text(), QStringLiteral("Version 1.4.4  "));
    EXPECT_EQ(about->lblTitle->text(), QStringLiteral("Fieldbench"));
    EXPECT_EQ(about->lblCompanyname->text(), QStringLiteral("ORMEL Feldtronik GmbH"));
    QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }, EventWaitMs));
}

// The splash and the information window (Help, About) show the program's picture: the inside of each
// picture holds a drawing, not a plain area. Both windows are saved as pictures for review.
TEST(StartInfo, SplashAndInformationWindowShowTheProgramsPicture) {
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    // Saving a pixmap creates no directories, so the folder has to exist first.
    QDir().mkpath(folder);
    AppContext ctx;
    auto splash = std::make_unique<frmProgramStartInfo>(ctx);
    splash->show();
    EXPECT_TRUE(splash->grab().save(folder + QStringLiteral("/splash.png")));
    const QSize logo = splash->imgLogo->contentsRect().size();
    // More than a twentieth of the area must differ: for a 100 by 60 picture, over 300 of 6000
    // pixels.
    EXPECT_GT(picturePixels(splash->imgLogo), logo.width() * logo.height() / 20);
    splash->close();
    splash.reset();

    WindowRig rig;
    frmFieldbench &w = rig.load();
    QAction *item = w.CommandItem(QStringLiteral("HELP:ABOUT"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    const auto windows = w.findChildren<frmAbout *>();
    // The window must be a child of the main window and exist as soon as trigger() returns, as
    // nothing waits for it.
    ASSERT_EQ(windows.size(), 1);
    frmAbout *about = windows.front();
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->grab().save(folder + QStringLiteral("/about.png")));
    const QSize picture = about->Picture1->contentsRect().size();
    EXPECT_GT(picturePixels(about->Picture1), picture.width() * picture.height() / 20);
    about->close();
}
