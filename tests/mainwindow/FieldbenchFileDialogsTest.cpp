#include "link/LinkRecords.h"
#include "link/SetupReplies.h"
#include "ProgramRig.h"
#include "support/FileDialogWatch.h"
#include "support/WaitFor.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

// The dialog belongs to the window and stands over it, not in a corner of the screen.
void expectOver(const FileDialogWatch &watch, QWidget *window) {
    ASSERT_TRUE(watch.seen);
    EXPECT_EQ(watch.parent.data(), window) << watch.title.toStdString();
    EXPECT_TRUE(window->frameGeometry().contains(watch.frame.center()))
        << watch.title.toStdString() << ": " << watch.frame.x() << "," << watch.frame.y();
}

} // namespace

// The file menu's commands open their file dialogs over the main window.
TEST(FieldbenchFileDialogs, TheMenusDialogsStandOverTheMainWindow) {
    ProgramRig rig;
    frmFieldbench &w = rig.window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, EventWaitMs));
    w.InitForm();
    // A meter that has reported its own setup, which Save configuration as writes.
    DeviceStateRecord &state = rig.program->Records().DeviceState;
    state.ConnectState = 2;
    state.FirmwareVersion.Received = StateTrue;
    state.SetupRepliesTaken = SetupRepliesOwed(state.DeviceType, state.FirmwareVersion[0]);
    w.SetupTab().ShowSetup(1);
    RealFileDialogs dialogs;
    rig.ctx.prompts = &dialogs;

    for (const char *command : {"FILE:CONFIG:OPEN", "FILE:CONFIG:SAVEAS", "TOOLS:FILE:CHECK_VALIDITY"}) {
        SCOPED_TRACE(command);
        QAction *item = w.CommandItem(QString::fromLatin1(command));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        const FileDialogWatch watch;
        item->trigger();
        expectOver(watch, &w);
    }

    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.asked.join('|').toStdString();
}
