/*
 * Describes the window's commands as plain data: the items with their initial states, the bars
 * that list them by key, and the table that maps a key to the Command to run. The key string is
 * the sole link between these three, so a key changed in one must be changed in the others. Small
 * helpers build each item and can be nested to adjust it. A separate conversion turns the numeric
 * key codes of the items into Qt shortcuts.
 */
#include "mainwindow/frmFieldbenchCommandTable.h"

#include <utility>

namespace {

// The default shift state of 2 has no effect while the key code is 0, since VirtualKeyToQt returns
// an empty combination for that code. Texts are read as Latin-1, so a literal with other
// characters would come out wrong.
CommandItem item(const char *key, const char *caption, int picture, const char *toolTip = "", int keyCode = 0,
                 int shiftState = 2) {
    CommandItem i;
    i.Key = QString::fromLatin1(key);
    i.Caption = QString::fromLatin1(caption);
    i.Picture = picture;
    i.ToolTip = QString::fromLatin1(toolTip);
    i.KeyCode = keyCode;
    i.ShiftState = shiftState;
    return i;
}

// A separator still needs its own key, because the bars place it by key like the other items.
CommandItem separator(const char *key) {
    CommandItem i = item(key, "", -1);
    i.Style = CommandStyle::Separator;
    return i;
}

// This helper and the ones below take the item by value and return the changed copy, so they can
// be nested in any order: hidden(enabled(item(...), false)) gives an item that is both invisible
// and disabled.
CommandItem enabled(CommandItem i, bool on) {
    i.Enabled = on;
    return i;
}

CommandItem hidden(CommandItem i) {
    i.Visible = false;
    return i;
}

// Without a bar name Bar stays empty, which marks an item that shows its caption but opens no
// drop-down.
CommandItem captionShown(CommandItem i, const char *bar = nullptr) {
    i.CaptionShown = true;
    if (bar)
        i.Bar = QString::fromLatin1(bar);
    return i;
}

CommandItem ticked(CommandItem i) {
    i.Style = CommandStyle::Check;
    i.Ticked = true;
    return i;
}

} // namespace

// Keys must be unique, as the window stores its actions by key. Some items share a shortcut: start
// and continue both take ShortcutStart, and the two save items both use 83 with 2. Two of them
// enabled and visible at once would make the shortcut ambiguous in Qt, and neither would trigger.
// That is why the measurement pair starts disabled and the plain save item is hidden and disabled.
std::vector<CommandItem> CommandItems(const MenuShortcuts &s) {
    return {
        item("NEW", "&New...", 0, "New", 78, 2),
        enabled(item("FILE:CONFIG:OPEN", "&Open Configuration...", 1, "Open", 79, 2), true),
        hidden(enabled(item("FILE:CONFIG:SAVE", "&Save Configuration", 2, "Save", 83, 2), false)),
        enabled(item("FILE:CONFIG:SAVEAS", "Save Configuration &As...", 2, "Save As", 83, 2), true),
        separator("TOOLS:FILE:SEPARATOR1"),
        item("TOOLS:FILE:CHECK_VALIDITY", "Check Export &Validity...", 33, "Check export file validity"),
        separator("TOOLS:FILE:SEPARATOR2"),
        item("EXIT", "E&xit", -1, "Exit", 115, 4),
        captionShown(item("FILE", "&File", -1), "FILEMENU"),
        captionShown(item("MEASUREMENT", "&Measurement", -1), "MEASUREMENTMENU"),
        captionShown(item("SETTINGS", "&Settings", -1), "SETTINGSMENU"),
        captionShown(item("HELP", "&Help", -1), "HELPMENU"),
        item("SETTINGS:PROGRAM", "&Program...", 25),
        item("SETTINGS:DEVICE", "&Advanced Device Settings...", 25),
        item("SETTINGS:FIRMWARE", "Firmware &Update...", 29),
        ticked(item("STANDARD", "&Tool bar", -1)),
        ticked(item("STATUSBAR", "&Status Bar", -1)),
        hidden(enabled(item("HELPTOPICS", "&Help Topics", 22, "", 112, 0), false)),
        separator("HELP:SEPARATOR"),
        item("HELP:ABOUT", "&About...", -1),
        hidden(enabled(item("MEASUREMENT:VIEW", "&View", 24), false)),
        enabled(item("MEASUREMENT:STOP", "S&top", 30, "Stop measurement", s.ShortcutStop, s.ShortcutModifierStop),
                false),
        enabled(item("MEASUREMENT:START", "&Start", 31, "Start measurement", s.ShortcutStart, s.ShortcutModifierStart),
                false),
        enabled(item("MEASUREMENT:CONTINUE", "&Continue", 31, "Continue measurement", s.ShortcutStart,
                     s.ShortcutModifierStart),
                false),
        enabled(item("MEASUREMENT:PAUSE", "&Pause", 32, "Pause measurement", s.ShortcutPause, s.ShortcutModifierPause),
                false),
        enabled(item("MEASUREMENT:SAVEAS", "&Export...", 2), false),
        hidden(enabled(item("MEASUREMENT:PRINT", "&Print...", 3), false)),
        enabled(item("MEASUREMENT:DELETE", "&Delete", 23), false),
        enabled(item("MEASUREMENT:DELETEALL", "&Delete All", 23), true),
        hidden(enabled(item("MEASUREMENT:RESET_ID", "&Reset Storage File ID", 9), true)),
        item("MEASUREMENT_DELETE", "&Delete", 23),
        item("HISTORYGRAPH_PROPERTIES", "&Properties", 26),
        item("HISTORYGRAPH_ZOOMPLUS", "Zoom &In", 27),
        item("HISTORYGRAPH_ZOOMMINUS", "Zoom &Out", 28),
        item("HISTORYGRAPH_COPY", "&Copy", 7),
        item("THIRDOCTAVEDISPLAY_COPY", "&Copy", 7),
        item("THIRDOCTAVEDISPLAY_PROPERTIES", "&Properties", 26),
        item("OCTAVEDISPLAY_COPY", "&Copy", 7),
        item("OCTAVEDISPLAY_PROPERTIES", "&Properties", 26),
        captionShown(item("ASCIIEXPORT_ADDFILE", "&Add File", 0)),
        captionShown(item("ASCIIEXPORT_REMOVEFILE", "&Remove File", 1)),
    };
}

// The order of keys within a bar is the order shown in its menu. An item may stand in several
// bars, as MEASUREMENT:DELETE does in the measurement menu and in the file pop-up; both then show
// the same action and follow its enabled state. The bar keys must match the names the window looks
// up.
std::vector<CommandBarDef> CommandBarDefs() {
    const auto l = [](std::initializer_list<const char *> keys) {
        QStringList out;
        for (const char *k : keys)
            out << QString::fromLatin1(k);
        return out;
    };
    return {
        {QStringLiteral("MENU"), QStringLiteral("Menu"), l({"FILE", "MEASUREMENT", "SETTINGS", "HELP"})},
        {QStringLiteral("FILEMENU"), QString(),
         l({"FILE:CONFIG:OPEN", "FILE:CONFIG:SAVE", "FILE:CONFIG:SAVEAS", "TOOLS:FILE:SEPARATOR1",
            "TOOLS:FILE:CHECK_VALIDITY", "TOOLS:FILE:SEPARATOR2", "EXIT"})},
        {QStringLiteral("MEASUREMENTMENU"), QString(),
         l({"MEASUREMENT:STOP", "MEASUREMENT:START", "MEASUREMENT:CONTINUE", "MEASUREMENT:PAUSE", "MEASUREMENT:SAVEAS",
            "MEASUREMENT:PRINT", "MEASUREMENT:DELETE", "MEASUREMENT:DELETEALL", "MEASUREMENT:RESET_ID"})},
        {QStringLiteral("SETTINGSMENU"), QString(), l({"SETTINGS:PROGRAM", "SETTINGS:DEVICE", "SETTINGS:FIRMWARE"})},
        {QStringLiteral("HELPMENU"), QString(), l({"HELPTOPICS", "HELP:SEPARATOR", "HELP:ABOUT"})},
        {QStringLiteral("POPUP_MEASUREMENTFILE"), QString(),
         l({"MEASUREMENT:SAVEAS", "MEASUREMENT:PRINT", "MEASUREMENT:DELETE"})},
        {QStringLiteral("POPUP_HISTORYGRAPH"), QString(),
         l({"HISTORYGRAPH_COPY", "HISTORYGRAPH_ZOOMPLUS", "HISTORYGRAPH_ZOOMMINUS", "HISTORYGRAPH_PROPERTIES"})},
        {QStringLiteral("POPUP_THIRDOCTAVEDISPLAY"), QString(),
         l({"THIRDOCTAVEDISPLAY_COPY", "THIRDOCTAVEDISPLAY_PROPERTIES"})},
        {QStringLiteral("POPUP_OCTAVEDISPLAY"), QString(), l({"OCTAVEDISPLAY_COPY", "OCTAVEDISPLAY_PROPERTIES"})},
        {QStringLiteral("TOOLBAR_ASCIIEXPORT"), QString(), l({"ASCIIEXPORT_ADDFILE", "ASCIIEXPORT_REMOVEFILE"})},
    };
}

// The comparison is exact and case-sensitive. Keys that merely open a menu, such as FILE, and
// separators have no entry and give Command::None, which the callers treat as nothing to do. A new
// item does nothing when clicked until it has a row here.
Command CommandForKey(const QString &key) {
    static const std::pair<const char *, Command> table[] = {
        {"EXIT", Command::ExitProgram},
        {"FILE:CONFIG:OPEN", Command::OpenSetup},
        {"FILE:CONFIG:SAVEAS", Command::SaveSetup},
        {"TOOLS:FILE:CHECK_VALIDITY", Command::CheckExportValidity},
        {"SETTINGS:PROGRAM", Command::ShowProgramSettings},
        {"SETTINGS:DEVICE", Command::ShowDeviceSettings},
        {"SETTINGS:FIRMWARE", Command::UpdateDeviceFirmware},
        {"MEASUREMENT:STOP", Command::StopMeasurement},
        {"MEASUREMENT:START", Command::StartMeasurement},
        {"MEASUREMENT:CONTINUE", Command::ContinueMeasurement},
        {"MEASUREMENT:PAUSE", Command::PauseMeasurement},
        {"MEASUREMENT:SAVEAS", Command::DownloadSelectedMeasurements},
        {"MEASUREMENT:DELETE", Command::DeleteSelectedMeasurements},
        {"MEASUREMENT:DELETEALL", Command::DeleteAllMeasurements},
        {"MEASUREMENT:RESET_ID", Command::ResetStorageFileID},
        {"HISTORYGRAPH_COPY", Command::CopyHistoryGraph},
        {"HISTORYGRAPH_ZOOMPLUS", Command::ZoomInHistoryGraph},
        {"HISTORYGRAPH_ZOOMMINUS", Command::ZoomOutHistoryGraph},
        {"HISTORYGRAPH_PROPERTIES", Command::ShowHistoryGraphProperties},
        {"THIRDOCTAVEDISPLAY_PROPERTIES", Command::ShowThirdOctaveDisplayProperties},
        {"OCTAVEDISPLAY_PROPERTIES", Command::ShowOctaveDisplayProperties},
        {"THIRDOCTAVEDISPLAY_COPY", Command::CopyThirdOctaveDisplay},
        {"OCTAVEDISPLAY_COPY", Command::CopyOctaveDisplay},
        {"HELP:ABOUT", Command::ShowAbout},
    };
    for (const auto &[k, command] : table)
        if (key == QLatin1String(k))
            return command;
    return Command::None;
}

// The code gives the base key and the shift state the modifiers. For 83 with 2, 83 - 0x41 is 18,
// so Key_A + 18 is Key_S and the result is Ctrl+S. For 115 with 4, 115 - 112 is 3, so Key_F1 + 3
// is Key_F4 and the result is Alt+F4.
QKeyCombination VirtualKeyToQt(int keyCode, int shiftState) {
    int key = 0;
    // Letters, digits and function keys run without gaps in both numberings, so an offset from the
    // first key of the range is enough. The three ranges do not overlap.
    if (keyCode >= 0x41 && keyCode <= 0x5A) // A to Z
        key = Qt::Key_A + (keyCode - 0x41);
    else if (keyCode >= 0x30 && keyCode <= 0x39) // 0 to 9
        key = Qt::Key_0 + (keyCode - 0x30);
    else if (keyCode >= 112 && keyCode <= 135) // F1 to F24
        key = Qt::Key_F1 + (keyCode - 112);
    else {
        // The remaining keys have no common offset to their Qt values and are mapped one by one.
        switch (keyCode) {
        case 0x08:
            key = Qt::Key_Backspace;
            break;
        case 0x09:
            key = Qt::Key_Tab;
            break;
        case 0x0D:
            key = Qt::Key_Return;
            break;
        case 0x1B:
            key = Qt::Key_Escape;
            break;
        case 0x20:
            key = Qt::Key_Space;
            break;
        case 0x21:
            key = Qt::Key_PageUp;
            break;
        case 0x22:
            key = Qt::Key_PageDown;
            break;
        case 0x23:
            key = Qt::Key_End;
            break;
        case 0x24:
            key = Qt::Key_Home;
            break;
        case 0x25:
            key = Qt::Key_Left;
            break;
        case 0x26:
            key = Qt::Key_Up;
            break;
        case 0x27:
            key = Qt::Key_Right;
            break;
        case 0x28:
            key = Qt::Key_Down;
            break;
        case 0x2D:
            key = Qt::Key_Insert;
            break;
        case 0x2E:
            key = Qt::Key_Delete;
            break;
        case 0x13:
            key = Qt::Key_Pause;
            break;
        default:
            // Leaving before the modifiers are added keeps the result at exactly zero. An item
            // without a key code but with the default shift state 2 would otherwise yield a bare
            // Ctrl, and the caller's test for an empty combination would fail.
            return QKeyCombination::fromCombined(0);
        }
    }
    // The shift state is a set of bits, so 3 gives Shift with Ctrl and 6 gives Ctrl with Alt. Bits
    // above 4 are ignored.
    Qt::KeyboardModifiers mods;
    if (shiftState & 1)
        mods |= Qt::ShiftModifier;
    if (shiftState & 2)
        mods |= Qt::ControlModifier;
    if (shiftState & 4)
        mods |= Qt::AltModifier;
    return QKeyCombination(mods, Qt::Key(key));
}
