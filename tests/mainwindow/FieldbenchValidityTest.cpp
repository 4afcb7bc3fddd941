#include "WindowRig.h"

#include "core/WithheldValues.h"
#include "export/ValidInfo.h"
#include "exportui/frmValidityCheck.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

// TOOLS:FILE:CHECK_VALIDITY opens the check window on the chosen sidecar's export file and checks it;
// the next check reuses the open window.
TEST(FieldbenchValidity, TheToolsCommandOpensTheCheckWindow) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    rig.records.DeviceState.DeviceType = 2143;
    rig.records.DeviceState.HardwareRevision.Value = QStringLiteral("A2");

    const QString exportFile = rig.env.path() + QStringLiteral("/Run 1.csv");
    {
        QFile f(exportFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Time;LAF\r\n");
    }
    ValidInfo writer(rig.ctx, rig.records.DeviceState);
    writer.Preset = WithheldText(rig.ctx.Registry().store(), Withheld::ValidInfoDigestPreset);
    writer.ProgramVersion = QStringLiteral("1.4.2");
    ASSERT_EQ(writer.WriteValidInfoFile(exportFile), 1);

    rig.prompts.dialogAnswers = {ValidInfo::SidecarName(exportFile), exportFile};
    QAction *item = w.CommandItem(QStringLiteral("TOOLS:FILE:CHECK_VALIDITY"));
    ASSERT_NE(item, nullptr);
    item->setEnabled(true);
    item->trigger();

    const auto windows = w.findChildren<frmValidityCheck *>();
    ASSERT_EQ(windows.size(), 1);
    frmValidityCheck *check = windows.front();
    EXPECT_TRUE(check->isVisible());
    EXPECT_FALSE(check->isModal());
    EXPECT_EQ(check->FileName(), exportFile);
    EXPECT_EQ(check->lblDeviceInfo->text(), "ORMEL M214-Kerno, A2");
    EXPECT_EQ(check->StatusKey(), "StateOK");

    // The export file chosen directly is taken as it is; the same window shows it.
    QFile::remove(exportFile);
    item->trigger();
    EXPECT_EQ(w.findChildren<frmValidityCheck *>().size(), 1);
    EXPECT_EQ(check->FileName(), exportFile);
    EXPECT_EQ(check->StatusKey(), "StateError");
    EXPECT_EQ(rig.prompts.dialogs.size(), 2);
}
