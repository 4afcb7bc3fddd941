/*
 * Takes the start-up path through twice, with a simulator process standing in for the meter. The
 * first InitApplication finds nothing in the empty temporary folder and calls ShowSetupWindow.
 * Cancelling that window leads back into InitApplication on the same discovery, which now selects
 * the meter and opens its port. The simulator therefore has to be ready before the click, or the
 * second search would again find no meter.
 */
#include "mainwindow/frmSetupWindow.h"
#include "support/MeterRig.h"
#include "support/WaitFor.h"

#include <QComboBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Start-up without a meter: the settings open; the simulated meter is plugged in; closing the settings
// connects to it through the real discovery, port table and serial port.
TEST(StartupConnection, SettingsUntilTheSimulatedMeterIsPluggedIn) {
    struct Row {
        bool makerIds;
        int variant;
    };
    for (const Row row : {Row{false, 2144}, Row{true, 2142}}) {
        QTemporaryDir usb;
        StartupRig r(usb.path(), 12);
        AppContext &ctx = r.ctx;
        QtSerialPort &port = r.port;
        ReceiveRing &ring = r.ring;
        frmCOMx &com = r.com;
        SysfsFtdiDriver &driver = r.driver;
        Discovery &discovery = r.discovery;
        StartupRig::UserForm &form = r.form;
        discovery.MakerVendorId = 0x1A2B;

        // Turns null by itself once the window is deleted, which is how the wait after the click
        // knows that the closing is through.
        QPointer<frmSetupWindow> window;
        int shown = 0;
        discovery.ShowSetupWindow = [&] {
            ++shown;
            com.CloseCOMPort();
            window = new frmSetupWindow(ctx, driver, discovery);
            window->logic().MakerVendorId = discovery.MakerVendorId;
            window->logic().InitApplication = [&] { discovery.InitApplication(); };
            window->LoadAndShow();
        };

        discovery.InitApplication();
        ASSERT_EQ(shown, 1);
        ASSERT_FALSE(window.isNull());
        EXPECT_EQ(window->icbSerialInterface->count(), 0);
        EXPECT_EQ(discovery.SelectedDevice, 0);

        QProcess sim;
        QProcessEnvironment simEnv = QProcessEnvironment::systemEnvironment();
        // The simulator is a process of its own, so it gets the discovery's 0x1A2B through its
        // environment, as hex text. The two values must be changed together.
        simEnv.insert("KERNO_MAKER_VENDOR_ID", "1A2B");
        sim.setProcessEnvironment(simEnv);
        QStringList args{"--usb", usb.path(), "--variant", QString::number(row.variant)};
        if (row.makerIds)
            args << "--maker-ids";
        sim.start(QStringLiteral(KERNO_BIN_DIR "/kerno-meter-sim"), args);
        ASSERT_TRUE(sim.waitForStarted(EventWaitMs));
        // waitForStarted only tells that the process runs; its first output line is the sign to go
        // on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.canReadLine(); }, EventWaitMs));

        window->cmdCancel->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, EventWaitMs));
        // Still 1: the second search did not open the settings again.
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(form.calls, 2);
        // Stops here on a failure, since entry 1 is read next.
        ASSERT_EQ(discovery.SelectedDevice, 1);
        const DeviceListEntry &meter = discovery.DeviceList[1];
        // 2144 gives "214.4" and 2142 gives "214.2".
        EXPECT_EQ(meter.ModelVariant, QStringLiteral("214.%1").arg(row.variant - 2140));
        EXPECT_EQ(meter.FtdiSerial, "KM012345");
        EXPECT_EQ(meter.ComPortNumber, 1);
        EXPECT_TRUE(port.isOpen());

        // The meter answers on the opened port.
        EXPECT_EQ(com.SendCommand("gsn\r", 4), 4);
        // A complete line must be in the ring before it is drained, or the reply could be cut
        // short.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ring.ReceiveLineCount > 0; }, EventWaitMs));
        QByteArray reply;
        while (ring.ReceiveByteCount > 0)
            reply.append(char(ring.ReadReceivedByte()));
        EXPECT_EQ(reply, "gsn 12345\r");

        com.CloseCOMPort();
        sim.terminate();
        ASSERT_TRUE(sim.waitForFinished(EventWaitMs));
        EXPECT_TRUE(SysfsFtdiDriver::ScanUsbSerial(usb.path()).isEmpty()); // unplugged on exit
    }
}

} // namespace
