#pragma once

#include "make-archive/ArchiveMaker.h"
#include "meter-sim/SimBootloader.h"
#include "meter-sim/SimDevice.h"
#include "meter-sim/SimUsb.h"
#include "platform/PortTable.h"
#include "platform/SysfsFtdiDriver.h"
#include "updater/ArchiveLoader.h"
#include "updater/UpdaterRig.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <list>
#include <memory>

// The tests' own withheld values, so that nothing passes on the placeholders alone.
inline UpdaterConstants TestConstants() {
    UpdaterConstants c;
    c.BootloaderConnectString = "TESTS-CONNECT-16";
    c.BootloaderKeySeparator = "#";
    c.InfoDigestPreset = "TESTS-INFO-PRESET-0123456789abcdef";
    c.DescramblerAddend = 3;
    c.DescramblerModulus = 97;
    return c;
}

class RecordingLoaderView : public LoaderView {
public:
    QString version = "---", date = "---", device = "---";
    bool uploadFirmware = false, uploadImages = false, busy = false;
    void ShowFirmwareVersion(const QString &t) override { version = t; }
    void ShowReleaseDate(const QString &t) override { date = t; }
    void ShowDeviceInfo(const QString &t) override { device = t; }
    void EnableUploadFirmware() override { uploadFirmware = true; }
    void EnableUploadImages() override { uploadImages = true; }
    void SetBusyPointer(bool b) override { busy = b; }
};

// scripts/demo shows what the simulated meters did: each bootloader event as a line "<variant> <event>" in the file
// that KERNO_SIM_LOG names.
inline void LogBootEventsForTheDemo(SimBootloader &boot, int variant) {
    const QString logPath = qEnvironmentVariable("KERNO_SIM_LOG");
    if (logPath.isEmpty())
        return;
    QObject::connect(&boot, &SimBootloader::bootEvent, [logPath, variant](const QString &line) {
        QFile f(logPath);
        if (f.open(QIODevice::Append))
            f.write(QStringLiteral("%1 %2\n").arg(variant).arg(line).toLatin1());
    });
}

// Simulated meters attached below a fake USB root, the real sysfs driver on it, and archives made by the
// test tool with the tests' constants.
struct UsbArchiveRig {
    static constexpr quint16 Maker = 0x1A2B;
    UpdaterContext u;
    QString root;
    std::unique_ptr<PortTable> ports;
    std::unique_ptr<SysfsFtdiDriver> driver;
    std::list<SimUsbTree> meters;

    // beforeSettings: what the test puts in its home before the settings file is first read.
    explicit UsbArchiveRig(const std::function<void()> &beforeSettings = {}) {
        if (beforeSettings)
            beforeSettings();
        u.env.set("KERNO_MAKER_VENDOR_ID", "1A2B");
        root = u.env.path() + "/usb";
        u.ctx.MakerVendorId = Maker;
        u.ctx.Constants = TestConstants();
        RegistryStore &store = u.ctx.Registry().store();
        ports = std::make_unique<PortTable>(store, root);
        driver = std::make_unique<SysfsFtdiDriver>(store, *ports, root);
    }

    SimUsbTree &attach(int variant, quint32 serial = 12345, bool makerIds = false) {
        SimDeviceModel model;
        model.variant = variant;
        model.serialNumber = serial;
        meters.emplace_back();
        meters.back().attach(root, model, u.env.path() + "/nowhere", makerIds);
        return meters.back();
    }

    // Writes the archive into the test's folder; its path.
    QString write(const ArchiveMaker::Recipe &recipe, ArchiveMaker::Result &r, const QString &base = "Firmware") {
        r = ArchiveMaker::Build(recipe, u.ctx.Constants);
        QDir().mkpath(u.env.path() + "/archives");
        return ArchiveMaker::Write(r, recipe, u.env.path() + "/archives", base);
    }
};
