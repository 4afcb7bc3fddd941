/*
 * Takes one validity window through its states against a sidecar that ValidInfo writes for an
 * export file in a temporary folder. setFileName fills the labels and puts the status back to
 * undone; ValidateFile then runs the check callback, and OK stays disabled until it has. The test
 * hands in that callback, so it can record the files asked about. A table test covers the export
 * time text without a window.
 */
#include "core/CoreContext.h"
#include "export/ValidInfo.h"
#include "exportui/frmValidityCheck.h"
#include "link/DeviceState.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Truncation lets a second call replace a file's content. A failed assertion leaves this helper
// alone, and the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void screenshot(QWidget &w, const QString &name) {
    const QString folder = QStringLiteral(KERNO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(w.grab().save(folder + QStringLiteral("/validity-check-%1.png").arg(name)));
}

QStringList values(const frmValidityCheck &w) {
    return {w.lblFileTitle->text(),    w.lblDeviceInfo->text(), w.lblFirmwareInfo->text(),
            w.lblSerialNumber->text(), w.lblExportTime->text(), w.lblFieldbench->text()};
}

} // namespace

// Loaded, filled from the sidecar, checked: the window's three states, with a real sidecar.
TEST(ValidityCheckWindow, ThreeStates) {
    TempEnv env;
    CoreContext ctx(QStringLiteral("test.log"));
    ctx.LogFolder = env.path();
    DeviceStateRecord device;
    device.DeviceType = 2144;
    device.HardwareRevision.Value = QStringLiteral("B3");
    device.FirmwareVersionText = QStringLiteral("V2.31");
    device.FirmwareVersion.Received = StateTrue;
    device.FirmwareBuild.Value = 17;
    device.FirmwareBuild.Received = StateTrue;
    device.DeviceSerialNumber.Value = 14;
    device.DeviceSerialNumber.Received = StateTrue;
    ValidInfo sidecar(ctx, device);
    sidecar.Preset = QStringLiteral("TEST-PRESET-OF-THIRTY-NINE-CHARACTERS-,");
    sidecar.ProgramVersion = QStringLiteral("1.4.2");
    sidecar.Clock = [] { return QDateTime(QDate(2025, 5, 13), QTime(14, 3, 9)); };
    const QString exportFile = env.path() + QStringLiteral("/Result.txt");
    writeAll(exportFile, "Time;LAF\r\n14:00:00;52,3\r\n");
    ASSERT_EQ(sidecar.WriteValidInfoFile(exportFile), 1);

    QStringList checked;
    // The window lives on the heap because OK may destroy it. The callback captures checked and
    // sidecar by reference, so both must outlive the window.
    auto *w = new frmValidityCheck([&](const QString &file) {
        checked << file;
        return sidecar.CheckValidInfoFile(file);
    });
    // Set before the first fill, so weekday and month names do not follow the machine's locale.
    w->Locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(w->windowTitle(), "Export file validity check");
    EXPECT_EQ(values(*w), (QStringList{"", "---", "---", "---", "---", "---"}));
    EXPECT_EQ(w->StatusKey(), "StateUnDone");
    EXPECT_FALSE(w->OKButton->isEnabled());
    w->show();
    screenshot(*w, "loaded");

    w->setFileName(exportFile);
    EXPECT_EQ(values(*w), (QStringList{"Result.txt", "ORMEL M214-KernoPlus, B3", "V2.31, Build 17", "14",
                                       "Tuesday, 13 May 2025, 14:03:09", "1.4.2"}));
    EXPECT_EQ(w->StatusKey(), "StateUnDone");
    EXPECT_FALSE(w->OKButton->isEnabled());
    screenshot(*w, "filled");

    w->ValidateFile();
    // The single entry also proves that setFileName did not run the check by itself.
    EXPECT_EQ(checked, QStringList{exportFile});
    EXPECT_EQ(w->StatusKey(), "StateOK");
    EXPECT_TRUE(w->OKButton->isEnabled());
    screenshot(*w, "valid");

    // One digit changes, 52,3 to 52,4, and the length stays the same, so the check must notice
    // content and not size. The sidecar still describes the old bytes.
    writeAll(exportFile, "Time;LAF\r\n14:00:00;52,4\r\n");
    w->setFileName(exportFile);
    EXPECT_EQ(w->StatusKey(), "StateUnDone");
    EXPECT_FALSE(w->OKButton->isEnabled());
    w->ValidateFile();
    EXPECT_EQ(w->StatusKey(), "StateError");
    screenshot(*w, "invalid");

    // A reused window keeps what a new sidecar does not have; a device without a comma gets a leading
    // blank; an export time of 13 or 15 characters leaves the label as it was.
    const QString other = env.path() + QStringLiteral("/Other.txt");
    // Without Other.txt the labels still fill, from the sidecar alone.
    writeAll(ValidInfo::SidecarName(other), "[Info]\r\nMeasurementDevice=Unknown\r\nExportTime=2025051314030\r\n");
    w->setFileName(other);
    EXPECT_EQ(values(*w), (QStringList{"Other.txt", " Unknown", "V2.31, Build 17", "14",
                                       "Tuesday, 13 May 2025, 14:03:09", "1.4.2"}));

    EXPECT_FALSE(w->OKButton->isEnabled());
    w->ValidateFile();
    EXPECT_EQ(w->StatusKey(), "StateError"); // no export file
    // The click must work after a failed check too, since a disabled button ignores it. The
    // pointer turns null if the click destroys the window; if it was just hidden, the delete below
    // frees it.
    QPointer<frmValidityCheck> alive(w);
    w->OKButton->click();
    EXPECT_TRUE(alive.isNull() || !alive->isVisible()); // OK unloads the window
    delete alive.data();
}

TEST(ValidityCheckWindow, ExportTimeTexts) {
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    // A stamp needs exactly 14 digits that form a real date: 20251340140309 has the length, but
    // its month 13 gives the dashes.
    const std::pair<const char *, const char *> cases[] = {
        {"20250513140309", "Tuesday, 13 May 2025, 14:03:09"},
        {"2025051314030", "---"},
        {"202505131403090", "---"},
        {"20251340140309", "---"},
        {"", "---"},
    };
    for (const auto &[stamp, text] : cases)
        EXPECT_EQ(frmValidityCheck::ExportTimeText(stamp, uk), text) << stamp;
}
