#include "link/AppContext.h"
#include "link/Discovery.h"
#include "link/LinkRecords.h"
#include "link/MainForm.h"
#include "link/ReceiveRing.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmSetupWindow.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"
#include "platform/SysfsFtdiDriver.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QComboBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class UserForm : public MainForm {
public:
    int calls = 0;
    int InitForm() override {
        ++calls;
        return -1;
    }
};

// Start-up without a meter: the settings open; the simulated meter is plugged in; closing the settings
// connects to it through the real discovery, port table and serial port.
TEST(StartupConnection, SettingsUntilTheSimulatedMeterIsPluggedIn) {
    struct Row {
        bool makerIds;
        int variant;
    };
    for (const Row row : {Row{false, 2144}, Row{true, 2142}}) {
        TempEnv env;
        QTemporaryDir usb;
        AppContext ctx;
        TestPrompts prompts;
        UserForm form;
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        ctx.mainForm = &form;
        RegistryStore &store = ctx.Registry().store();
        PortTable table(store, usb.path());
        QtSerialPort port(table);
        ReceiveRing ring(12);
        LinkRecords records;
        frmCOMx com(port, ring, records, ctx);
        SysfsFtdiDriver driver(store, table, usb.path());
        Discovery discovery(ctx, driver, com);
        discovery.MakerVendorId = 0x1A2B;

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
        simEnv.insert("KERNO_MAKER_VENDOR_ID", "1A2B");
        sim.setProcessEnvironment(simEnv);
        QStringList args{"--usb", usb.path(), "--variant", QString::number(row.variant)};
        if (row.makerIds)
            args << "--maker-ids";
        sim.start(QStringLiteral(KERNO_BIN_DIR "/kerno-meter-sim"), args);
        ASSERT_TRUE(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine(), 5000);

        window->cmdCancel->click();
        QTRY_VERIFY(window.isNull());
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(form.calls, 2);
        ASSERT_EQ(discovery.SelectedDevice, 1);
        const DeviceListEntry &meter = discovery.DeviceList[1];
        EXPECT_EQ(meter.ModelVariant, QStringLiteral("214.%1").arg(row.variant - 2140));
        EXPECT_EQ(meter.FtdiSerial, "KM012345");
        EXPECT_EQ(meter.ComPortNumber, 1);
        EXPECT_TRUE(port.isOpen());

        // The meter answers on the opened port.
        EXPECT_EQ(com.SendCommand("gsn\r", 4), 4);
        QTRY_VERIFY_WITH_TIMEOUT(ring.ReceiveLineCount > 0, 5000);
        QByteArray reply;
        while (ring.ReceiveByteCount > 0)
            reply.append(char(ring.ReadReceivedByte()));
        EXPECT_EQ(reply, "gsn 12345\r");

        com.CloseCOMPort();
        sim.terminate();
        ASSERT_TRUE(sim.waitForFinished(5000));
        EXPECT_TRUE(SysfsFtdiDriver::ScanUsbSerial(usb.path()).isEmpty()); // unplugged on exit
    }
}

} // namespace
