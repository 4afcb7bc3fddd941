/*
 * Tests how the main window's commands are keyed, placed, enabled and bound to shortcuts. The
 * dispatch test uses a window whose procedures only note their names, while the tests of bars and
 * shortcuts load the ordinary window from the rig and read its actions. Both windows must be
 * loaded before an item is looked up by its key. The last test needs no window and checks the
 * conversion from virtual key codes to Qt key combinations.
 */
#include "WindowRig.h"

#include "mainwindow/frmFieldbenchCommandTable.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

// Records the procedure each command runs.
class RecordingWindow : public frmFieldbench {
public:
    using frmFieldbench::frmFieldbench;
    // Names in the order of the calls. The dispatch test empties it before each key, so what it
    // holds belongs to that key alone.
    QStringList ran;
    // No override calls the base class, so a triggered command leaves its name and does nothing
    // else. Each string must match the second column of the dispatch table.
    void ExitProgram() override { ran << "ExitProgram"; }
    void cmdOpenSetup_Click() override { ran << "cmdOpenSetup_Click"; }
    void cmdSaveSetup_Click() override { ran << "cmdSaveSetup_Click"; }
    void CheckExportValidity() override { ran << "CheckExportValidity"; }
    void ShowProgramSettings() override { ran << "ShowProgramSettings"; }
    void ShowDeviceSettings() override { ran << "ShowDeviceSettings"; }
    void UpdateDeviceFirmware() override { ran << "UpdateDeviceFirmware"; }
    void StopMeasurement() override { ran << "StopMeasurement"; }
    void StartMeasurement() override { ran << "StartMeasurement"; }
    void ContinueMeasurement() override { ran << "ContinueMeasurement"; }
    void PauseMeasurement() override { ran << "PauseMeasurement"; }
    void DownloadSelectedMeasurements() override { ran << "DownloadSelectedMeasurements"; }
    void DeleteSelectedMeasurements() override { ran << "DeleteSelectedMeasurements"; }
    void DeleteAllMeasurements() override { ran << "DeleteAllMeasurements"; }
    void ResetStorageFileID() override { ran << "ResetStorageFileID"; }
    void CopyHistoryGraph() override { ran << "CopyHistoryGraph"; }
    void ZoomInHistoryGraph() override { ran << "ZoomInHistoryGraph"; }
    void ZoomOutHistoryGraph() override { ran << "ZoomOutHistoryGraph"; }
    void ShowHistoryGraphProperties() override { ran << "ShowHistoryGraphProperties"; }
    void ShowThirdOctaveDisplayProperties() override { ran << "ShowThirdOctaveDisplayProperties"; }
    void ShowOctaveDisplayProperties() override { ran << "ShowOctaveDisplayProperties"; }
    void CopyThirdOctaveDisplay() override { ran << "CopyThirdOctaveDisplay"; }
    void CopyOctaveDisplay() override { ran << "CopyOctaveDisplay"; }
    void ShowAbout() override { ran << "ShowAbout"; }
};

TEST(FieldbenchCommands, EveryKeyDispatchesToItsProcedure) {
    WindowRig rig;
    RecordingWindow w(rig.ctx, rig.records);
    // This test builds its own window instead of taking the one from rig.load(), so it calls
    // Form_Load itself before asking for any item.
    w.Form_Load();
    // A command that gains a procedure needs both a row here and an override above; without the
    // override the real procedure would run during the test.
    const std::pair<const char *, const char *> table[] = {
        {"EXIT", "ExitProgram"},
        {"FILE:CONFIG:OPEN", "cmdOpenSetup_Click"},
        {"FILE:CONFIG:SAVEAS", "cmdSaveSetup_Click"},
        {"TOOLS:FILE:CHECK_VALIDITY", "CheckExportValidity"},
        {"SETTINGS:PROGRAM", "ShowProgramSettings"},
        {"SETTINGS:DEVICE", "ShowDeviceSettings"},
        {"SETTINGS:FIRMWARE", "UpdateDeviceFirmware"},
        {"MEASUREMENT:STOP", "StopMeasurement"},
        {"MEASUREMENT:START", "StartMeasurement"},
        {"MEASUREMENT:CONTINUE", "ContinueMeasurement"},
        {"MEASUREMENT:PAUSE", "PauseMeasurement"},
        {"MEASUREMENT:SAVEAS", "DownloadSelectedMeasurements"},
        {"MEASUREMENT:DELETE", "DeleteSelectedMeasurements"},
        {"MEASUREMENT:DELETEALL", "DeleteAllMeasurements"},
        {"MEASUREMENT:RESET_ID", "ResetStorageFileID"},
        {"HISTORYGRAPH_COPY", "CopyHistoryGraph"},
        {"HISTORYGRAPH_ZOOMPLUS", "ZoomInHistoryGraph"},
        {"HISTORYGRAPH_ZOOMMINUS", "ZoomOutHistoryGraph"},
        {"HISTORYGRAPH_PROPERTIES", "ShowHistoryGraphProperties"},
        {"THIRDOCTAVEDISPLAY_PROPERTIES", "ShowThirdOctaveDisplayProperties"},
        {"OCTAVEDISPLAY_PROPERTIES", "ShowOctaveDisplayProperties"},
        {"THIRDOCTAVEDISPLAY_COPY", "CopyThirdOctaveDisplay"},
        {"OCTAVEDISPLAY_COPY", "CopyOctaveDisplay"},
        {"HELP:ABOUT", "ShowAbout"},
    };
    for (const auto &[key, procedure] : table) {
        w.ran.clear();
        // Through the item itself, as a click on it runs it.
        QAction *item = w.CommandItem(key);
        // An assertion rather than an expectation, because the next lines dereference the item.
        ASSERT_NE(item, nullptr) << key;
        // Qt ignores trigger() on an action that was explicitly disabled, and items such as
        // MEASUREMENT:STOP are created disabled; without this their procedure would not run.
        item->setEnabled(true);
        item->trigger();
        // Comparing the whole list catches a command that runs nothing, runs the wrong procedure
        // or runs its own twice.
        EXPECT_EQ(w.ran, QStringList({procedure})) << key;
    }
    // The rest run nothing, nor does a key in another case.
    for (const char *key :
         {"NEW", "FILE:CONFIG:SAVE", "HELPTOPICS", "MEASUREMENT:VIEW", "MEASUREMENT:PRINT", "MEASUREMENT_DELETE",
          "STANDARD", "STATUSBAR", "FILE", "HELP:SEPARATOR", "ASCIIEXPORT_ADDFILE", "exit", "UNKNOWN"}) {
        w.ran.clear();
        // The key goes straight to the click handler, since a key such as UNKNOWN need not have an
        // item that could be triggered.
        w.cmdBar_ItemClick(QString::fromLatin1(key));
        EXPECT_TRUE(w.ran.isEmpty()) << key;
    }
}

TEST(FieldbenchCommands, BarsHoldTheirItemsAndShareTheirState) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    QStringList menu;
    for (QAction *a : w.menuBar()->actions())
        menu << a->text();
    EXPECT_EQ(menu, QStringList({"&File", "&Measurement", "&Settings", "&Help"}));
    // Hidden items are listed too: MEASUREMENT:PRINT is expected here although the states below
    // have it invisible.
    EXPECT_EQ(w.CommandBarItems("POPUP_MEASUREMENTFILE"),
              QStringList({"MEASUREMENT:SAVEAS", "MEASUREMENT:PRINT", "MEASUREMENT:DELETE"}));
    EXPECT_EQ(w.CommandBarItems("TOOLBAR_ASCIIEXPORT"), QStringList({"ASCIIEXPORT_ADDFILE", "ASCIIEXPORT_REMOVEFILE"}));
    // One item on two bars is one action: enabling it in the menu enables it in the pop-up.
    QAction *saveAs = w.CommandItem("MEASUREMENT:SAVEAS");
    EXPECT_TRUE(w.CommandBar("MEASUREMENTMENU")->actions().contains(saveAs));
    EXPECT_TRUE(w.CommandBar("POPUP_MEASUREMENTFILE")->actions().contains(saveAs));

    // The states set at creation.
    struct State {
        const char *key;
        bool enabled, visible;
    };
    for (const State s : {State{"FILE:CONFIG:OPEN", true, true}, State{"FILE:CONFIG:SAVE", false, false},
                          State{"HELPTOPICS", false, false}, State{"MEASUREMENT:STOP", false, true},
                          State{"MEASUREMENT:PRINT", false, false}, State{"MEASUREMENT:DELETEALL", true, true},
                          State{"MEASUREMENT:RESET_ID", false, false}}) { // a hidden action reads disabled
        EXPECT_EQ(w.CommandItem(s.key)->isEnabled(), s.enabled) << s.key;
        EXPECT_EQ(w.CommandItem(s.key)->isVisible(), s.visible) << s.key;
    }
    EXPECT_TRUE(w.CommandItem("STANDARD")->isChecked());
    EXPECT_EQ(w.CommandItem("EXIT")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
}

// Qt treats a shortcut held by two enabled actions of one window as ambiguous and triggers
// neither, so items may share a shortcut only if their states exclude each other.
TEST(FieldbenchCommands, ItemsThatShareAShortcutAreNeverActiveTogether) {
    WindowRig rig;
    frmFieldbench &w = rig.load();
    const std::vector<::CommandItem> items = CommandItems(w.Shortcuts);
    // One window serves all the states, so the five setters must all run before any item is read;
    // otherwise the check would mix this state with the one before.
    for (int state = -1; state <= 20; ++state) {
        w.SetStopCommand(state, true);
        w.SetStartCommand(state, true);
        w.SetContinueCommand(state, true);
        w.SetPauseCommand(state, true);
        w.SetExportCommand(state, true);
        // Starts empty for each state, because a shared shortcut is a clash only between items
        // active at the same time.
        QMap<QKeySequence, QString> active;
        for (const ::CommandItem &i : items) {
            QAction *a = w.CommandItem(i.Key);
            if (a->shortcut().isEmpty() || !a->isEnabled() || !a->isVisible())
                continue;
            // The message is built only on failure, when the shortcut is already in the map, so
            // active[...] adds no empty entry.
            EXPECT_FALSE(active.contains(a->shortcut()))
                << "state " << state << ": " << i.Key.toStdString() << " and " << active[a->shortcut()].toStdString();
            active.insert(a->shortcut(), i.Key);
        }
        // Exactly one of START, CONTINUE and PAUSE is offered.
        int offered = 0;
        // Counts visible items whether enabled or not, so a greyed command still counts as
        // offered.
        for (const char *key : {"MEASUREMENT:START", "MEASUREMENT:CONTINUE", "MEASUREMENT:PAUSE"})
            offered += w.CommandItem(key)->isVisible() ? 1 : 0;
        EXPECT_EQ(offered, 1) << state;
    }
}

TEST(FieldbenchCommands, VirtualKeysMapToQtKeys) {
    struct Case {
        // The shift value is a sum of bits: 1 is Shift, 2 is Ctrl and 4 is Alt. Thus code 115 with
        // 4 is Alt+F4, and 7 sets all three.
        int code, shift;
        QKeyCombination expected;
    };
    // A code without a key gives an empty combination whatever the modifiers: code 0 with 2 must
    // yield 0, not Ctrl alone.
    const Case cases[] = {
        {78, 2, QKeyCombination(Qt::ControlModifier, Qt::Key_N)},
        {116, 0, QKeyCombination(Qt::Key_F5)},
        {117, 1, QKeyCombination(Qt::ShiftModifier, Qt::Key_F6)},
        {115, 4, QKeyCombination(Qt::AltModifier, Qt::Key_F4)},
        {0x31, 7, QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, Qt::Key_1)},
        {0x2E, 0, QKeyCombination(Qt::Key_Delete)},
        {0, 2, QKeyCombination::fromCombined(0)},    // no shortcut
        {0xFF, 0, QKeyCombination::fromCombined(0)}, // no Qt counterpart
    };
    for (const Case &c : cases)
        EXPECT_EQ(VirtualKeyToQt(c.code, c.shift), c.expected) << c.code;
}

} // namespace
