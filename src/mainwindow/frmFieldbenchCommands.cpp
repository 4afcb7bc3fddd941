/*
 * Turns the command table into Qt actions, menus and the menu bar, and routes clicks to the
 * methods that do the work. An action carries its key; a click passes that key to
 * cmdBar_ItemClick, which looks up the Command and hands it to RunCommand. The actions, the menus
 * and the key lists of the bars are kept in maps by key, and the rest of the window finds them
 * there. CreateCommandBars has to run before these lookups can find anything.
 */
#include "mainwindow/frmFieldbench.h"

#include "core/Helpers.h"
#include "link/AppContext.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "mainwindow/frmInfo.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

// The shortcuts are read from Shortcuts once, while the actions are built, so the settings must be
// loaded before this call; a later change does not reach existing actions. A second call returns
// at once, as it would otherwise create every action again.
void frmFieldbench::CreateCommandBars() {
    if (!m_items.isEmpty())
        return; // the items live from the load to the end of the program
    // The leading :: is needed because the class has a method named CommandItem that hides the
    // type of the same name.
    for (const ::CommandItem &def : CommandItems(Shortcuts)) {
        auto *action = new QAction(this);
        action->setObjectName(def.Key);
        action->setData(def.Key);
        if (def.Style == CommandStyle::Separator) {
            action->setSeparator(true);
        } else {
            action->setText(def.Caption);
            if (def.Picture >= 0)
                action->setIcon(QIcon(FieldbenchPictures::Icon(def.Picture)));
            if (!def.ToolTip.isEmpty())
                action->setToolTip(def.ToolTip);
            // Items without a key code yield an empty combination and keep no shortcut.
            const QKeyCombination key = VirtualKeyToQt(def.KeyCode, def.ShiftState);
            if (key.toCombined() != 0)
                action->setShortcut(QKeySequence(key));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        if (def.Style == CommandStyle::Check) {
            action->setCheckable(true);
            action->setChecked(def.Ticked);
        }
        action->setEnabled(def.Enabled);
        action->setVisible(def.Visible);
        // The key is captured by value, because def belongs to a temporary list that is gone once
        // the loop ends, while the action lives on.
        connect(action, &QAction::triggered, this, [this, key = def.Key] { cmdBar_ItemClick(key); });
        m_items.insert(def.Key, action);
        const Command command = CommandForKey(def.Key);
        // The first action for a command keeps the slot, so a later item with the same command
        // would not replace it.
        if (command != Command::None && !m_commandItems[size_t(command)])
            m_commandItems[size_t(command)] = action;
    }

    // The menus are built after all actions exist, since they are filled by key. A key with no
    // action is skipped, but it stays in the stored list of the bar.
    for (const CommandBarDef &bar : CommandBarDefs()) {
        m_barItems.insert(bar.Key, bar.Items);
        if (bar.Key == QLatin1String("MENU"))
            continue; // the window's menu bar, built below
        auto *menu = new QMenu(this);
        menu->setObjectName(bar.Key);
        menu->setTitle(bar.Title);
        for (const QString &key : bar.Items)
            if (QAction *a = m_items.value(key))
                menu->addAction(a);
        m_bars.insert(bar.Key, menu);
    }
    // The top-level items open their drop-downs; the shortcuts act through the window, so they work
    // with the menus closed.
    QMenuBar *menuBar = this->menuBar();
    menuBar->setObjectName(QStringLiteral("cmdBar0"));
    // The lookups here are not tested for null, so each key in MENU needs an item and its
    // drop-down needs a bar. Any key other than the first three opens HELPMENU; another top-level
    // menu therefore needs its own branch. The drop-down takes its title from the caption of its
    // item.
    for (const QString &key : m_barItems.value(QStringLiteral("MENU"))) {
        QAction *top = m_items.value(key);
        const QString dropDown = QString::fromLatin1(key == QLatin1String("FILE")          ? "FILEMENU"
                                                     : key == QLatin1String("MEASUREMENT") ? "MEASUREMENTMENU"
                                                     : key == QLatin1String("SETTINGS")    ? "SETTINGSMENU"
                                                                                           : "HELPMENU");
        QMenu *menu = m_bars.value(dropDown);
        menu->setTitle(top->text());
        top->setMenu(menu);
        menuBar->addAction(top);
    }
    // This comes after the menus are attached, because an attached menu is what tells a top-level
    // item from a command.
    for (QAction *a : std::as_const(m_items))
        if (!a->isSeparator() && !a->menu())
            addAction(a);
}

QAction *frmFieldbench::CommandItem(const QString &key) const {
    return m_items.value(key, nullptr);
}

QMenu *frmFieldbench::CommandBar(const QString &key) const {
    return m_bars.value(key, nullptr);
}

QStringList frmFieldbench::CommandBarItems(const QString &key) const {
    return m_barItems.value(key);
}

// The pop-up opens without waiting, so the caller goes on before anything is chosen. An unknown
// key opens nothing.
void frmFieldbench::ShowPopupBar(const QString &key, const QPoint &globalPos) {
    if (QMenu *menu = CommandBar(key))
        menu->popup(globalPos);
}

bool frmFieldbench::HasIndexProperty(const QTreeWidgetItem *row) {
    return row != nullptr;
}

// The key is resolved at each click, after SafeDoEvents has returned. A key without a dispatch
// entry ends in Command::None and does nothing.
void frmFieldbench::cmdBar_ItemClick(const QString &key) {
    ::SafeDoEvents(m_ctx);
    RunCommand(CommandForKey(key));
}

// There is no default branch, so a new Command value needs a case of its own here, or its clicks
// are dropped silently.
void frmFieldbench::RunCommand(Command command) {
    switch (command) {
    case Command::None:
        break;
    case Command::ExitProgram:
        ExitProgram();
        break;
    case Command::OpenSetup:
        cmdOpenSetup_Click();
        break;
    case Command::SaveSetup:
        cmdSaveSetup_Click();
        break;
    case Command::CheckExportValidity:
        CheckExportValidity();
        break;
    case Command::ShowProgramSettings:
        ShowProgramSettings();
        break;
    case Command::ShowDeviceSettings:
        ShowDeviceSettings();
        break;
    case Command::UpdateDeviceFirmware:
        UpdateDeviceFirmware();
        break;
    case Command::StopMeasurement:
        StopMeasurement();
        break;
    case Command::StartMeasurement:
        StartMeasurement();
        break;
    case Command::ContinueMeasurement:
        ContinueMeasurement();
        break;
    case Command::PauseMeasurement:
        PauseMeasurement();
        break;
    case Command::DownloadSelectedMeasurements:
        DownloadSelectedMeasurements();
        break;
    case Command::DeleteSelectedMeasurements:
        DeleteSelectedMeasurements();
        break;
    case Command::DeleteAllMeasurements:
        DeleteAllMeasurements();
        break;
    case Command::ResetStorageFileID:
        ResetStorageFileID();
        break;
    case Command::CopyHistoryGraph:
        CopyHistoryGraph();
        break;
    case Command::ZoomInHistoryGraph:
        ZoomInHistoryGraph();
        break;
    case Command::ZoomOutHistoryGraph:
        ZoomOutHistoryGraph();
        break;
    case Command::ShowHistoryGraphProperties:
        ShowHistoryGraphProperties();
        break;
    case Command::ShowThirdOctaveDisplayProperties:
        ShowThirdOctaveDisplayProperties();
        break;
    case Command::ShowOctaveDisplayProperties:
        ShowOctaveDisplayProperties();
        break;
    case Command::CopyThirdOctaveDisplay:
        CopyThirdOctaveDisplay();
        break;
    case Command::CopyOctaveDisplay:
        CopyOctaveDisplay();
        break;
    case Command::ShowAbout:
        ShowAbout();
        break;
    }
}

// The port receives the key of the menu item and not the Command value, so the strings passed by
// the four methods below must keep the spelling the port is given now.
void frmFieldbench::measurementCommand(const QString &menuKey) {
    m_port->MeasurementCommand(menuKey);
}

void frmFieldbench::StopMeasurement() {
    measurementCommand(QStringLiteral("MEASUREMENT:STOP"));
}

void frmFieldbench::StartMeasurement() {
    measurementCommand(QStringLiteral("MEASUREMENT:START"));
}

void frmFieldbench::ContinueMeasurement() {
    measurementCommand(QStringLiteral("MEASUREMENT:CONTINUE"));
}

void frmFieldbench::PauseMeasurement() {
    measurementCommand(QStringLiteral("MEASUREMENT:PAUSE"));
}

void frmFieldbench::ShowAbout() {
    // Not modal; the window deletes itself when closed.
    auto *about = new frmAbout(this);
    about->show();
}
