#pragma once

#include "OneDevice.h"
#include "ProgramRig.h"
#include "core/cRegistry.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchSetupTable.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimSession.h"
#include "platform/PortTable.h"
#include "platform/RegistryStore.h"
#include "session/Session.h"
#include "setup/MeterCells.h"
#include "setup/SetupEditing.h"
#include "setup/SetupPopupList.h"
#include "support/CountingPort.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

// The program on a simulated meter behind a cable that can be pulled, connected by its own session monitor, its window
// shown at 1000 x 1250 with the Setup tab: the rig of the setup tests, as LiveMeter is of the live values. What the
// test sets in `sim.device` (and its faults and handlers) before start() is the meter that comes to the port.
struct SetupMeter {
    static constexpr int MeterPort = 13;
    TempEnv env;
    QTemporaryDir appData;
    AppContext ctx;
    TestPrompts prompts;
    RegistryStore store;
    PortTable table{store};
    SimMeter sim;
    std::unique_ptr<FieldbenchProgram> program;
    CountingPort *port = nullptr; // the program's
    OneDevice *device = nullptr;  // what the USB list says is at the port
    // The meter's side of the setup commands in the order it saw them: "> sdc" received, "< sdc" answered.
    QStringList events;
    // The answer of a command held by holdReply(), until the test lets it go.
    std::function<void()> held;

    SetupMeter() { watchSetupCommands(); }
    ~SetupMeter() {
        if (program)
            program->UnloadForm(StartupParts::MainWindow);
    }

    frmFieldbench &w() { return *program->Window(); }
    const SetupTableWidgets &t() { return w().SetupWidgets(); }
    SetupModule &setup() { return *w().Setup; }
    const DeviceStateRecord &state() { return program->Records().DeviceState; }
    const Session &session() { return *program->DeviceSession(); }

    // The configuration folder exists, so the program writes the three standard setups into it at start.
    bool withStandardSetups() { return QDir().mkpath(appData.path() + QStringLiteral("/ORMEL-Kerno/Configuration")); }
    // The program setting of the fast connection speed, chosen before the program starts.
    void chooseFastSpeed() {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QString::fromLatin1(AppContext::BaseKey) + QStringLiteral("\\Fieldbench");
        reg.ValueKey = QStringLiteral("FastConnectionSpeed");
        reg.ValueType = RegistryStore::REG_DWORD;
        reg.SetValue(1);
    }

    // The meter of the variant and firmware comes to the port and the program starts on it; true once it has reported.
    // optionsReply: false when the meter's options reply is not to be waited for.
    bool start(int variant, const char *firmware, bool optionsReply = true) {
        sim.device.variant = variant;
        sim.device.firmware = QString::fromLatin1(firmware);
        return launch() && reported(optionsReply);
    }
    bool start(const SimDeviceModel &meter, bool optionsReply = true) {
        sim.device = meter;
        return launch() && reported(optionsReply);
    }
    // The meter plugged in and the program started on it; nothing waited for. Without the meter: its port is known
    // and its cable pulled before the program starts.
    bool launch(bool meterThere = true) {
        ctx.LogFolder = env.path();
        ctx.AppDataFolder = appData.path();
        ctx.DocumentsFolder = appData.path();
        // Unless the standard setups are asked for, a configuration folder that holds no setup files: the list starts
        // with the meter's own setup alone.
        const QString conf = appData.path() + QStringLiteral("/ORMEL-Kerno/Configuration");
        if (!QFileInfo::exists(conf)) {
            QDir().mkpath(conf);
            QFile marker(conf + QStringLiteral("/DirInit.log"));
            if (!marker.open(QIODevice::WriteOnly))
                return false;
        }
        ctx.prompts = &prompts;
        simSession(sim).setLinkPath(env.path() + QStringLiteral("/ttySetup"));
        if (!simSession(sim).replug() || !table.setMapping(simSession(sim).portPath(), MeterPort))
            return false;
        if (!meterThere)
            simSession(sim).unplug();
        auto counting = std::make_unique<CountingPort>(table);
        port = counting.get();
        program = std::make_unique<FieldbenchProgram>(ctx, std::move(counting));
        auto one = std::make_unique<OneDevice>(QString(), MeterPort, QString());
        device = one.get();
        describe(sim.device);
        program->SetDeviceDirectory(std::move(one));
        program->LoadCOMx();
        program->CreateMainWindow(ctx);
        w().InitForm();
        w().SelectTab(QStringLiteral("Setup;1"));
        w().resize(1000, 1250);
        w().show();
        return QTest::qWaitForWindowExposed(&w(), EventWaitMs);
    }
    void describe(const SimDeviceModel &meter) {
        device->ftdiSerial = QStringLiteral("FT%1").arg(meter.serialNumber);
        device->variant = QStringLiteral("214.%1").arg(meter.variant % 10);
    }

    // The meter at the port is through the connect sequence with its reports and its setup replies in, and two more
    // polls were answered and read, so what they set off has run, also on a machine that kept the program from running.
    bool reported(bool optionsReply = true) {
        const DeviceStateRecord &s = state();
        if (!waitFor(
                [&] {
                    return session().ConnectPhase == 0 && s.ConnectState == 2 && s.DeviceType == sim.device.variant &&
                           s.FirmwareVersion.Received && s.DeviceFlashSize.Received && s.DeviceFeatureFlags.Received &&
                           (!optionsReply || s.DeviceSoftwareOptions.Received) && CellsTheMeterTakes(s).OwnSetup;
                },
                EventWaitMs))
            return false;
        return pollsAnswered();
    }
    // The connect sequence is through, whatever came of it, and two more polls were answered and read.
    bool sequenceThrough() {
        return waitFor([&] { return session().ConnectPhase == 0 && state().ConnectState == 2; }, EventWaitMs) &&
               pollsAnswered();
    }
    bool pollsAnswered(int polls = 2) {
        const qsizetype target = sim.commandLog.count(QStringLiteral("gds")) + polls;
        // A meter that keeps talking leaves the line seldom still: the mark is what it had sent once the last poll was
        // answered.
        qint64 mark = -1;
        return waitFor(
            [&] {
                if (mark < 0 && sim.commandLog.count(QStringLiteral("gds")) >= target && sim.pendingOutput() == 0)
                    mark = sim.bytesSent;
                return mark >= 0 && port->bytesRead >= mark;
            },
            EventWaitMs);
    }

    // The cable pulled; true once the program sees the meter gone.
    bool pull() {
        simSession(sim).unplug();
        return waitFor([&] { return state().ConnectState == 0; }, EventWaitMs);
    }
    // The cable pulled, the program sees the meter gone; then `next` is plugged into the same port and reports. The
    // meter that left keeps what it held.
    bool plugInstead(SimDeviceModel &left, const SimDeviceModel &next) {
        if (!pull())
            return false;
        left = sim.device;
        sim.device = next;
        describe(next);
        return simSession(sim).replug() && reported();
    }

    // --- The user's acts

    // The row of an open list chosen as the user does: pointed at, then pressed.
    static bool clickRow(QListWidget *list, const QString &text) {
        const QList<QListWidgetItem *> rows = list->findItems(text, Qt::MatchExactly);
        if (!list->isVisible() || rows.size() != 1)
            return false;
        list->scrollToItem(rows.front());
        const QPoint at = list->visualItemRect(rows.front()).center();
        // The pointer comes to the row from elsewhere: a move to where it already is (the same row of an earlier
        // window) makes no event.
        QTest::mouseMove(list->viewport(), at + QPoint(0, 1));
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        return !list->isVisible();
    }
    // The row of an open list chosen by the keys: arrows to it, then Enter.
    static bool keyToRow(QListWidget *list, const QString &text) {
        if (!list->isVisible() || list->findItems(text, Qt::MatchExactly).size() != 1)
            return false;
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < list->count() && (!list->currentItem() || list->currentItem()->text() != text); ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        return !list->isVisible();
    }
    // A cell clicked and a row of its list chosen, with the mouse or by the keys.
    bool pick(LabelDeviceSettings *cell, const char *caption, bool byKeys = false) {
        if (!cell->isVisible() || !cell->isEnabled())
            return false;
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        const QString text = QString::fromLatin1(caption);
        return (byKeys ? keyToRow(w().CellList(), text) : clickRow(w().CellList(), text)) && cell->Caption() == text;
    }
    // The display box of the row clicked: the tick box, or the 2144's display picture.
    bool clickDisplayBox(int v) {
        if (QCheckBox *box = t().chkEnableKernoDisplay[size_t(v)]; box->isVisible()) {
            const bool was = box->isChecked();
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
            return box->isChecked() != was;
        }
        chkDisplayLocation *location = t().chkDisplayLocation[size_t(v)];
        if (!location->isVisible())
            return false;
        const int was = location->Value();
        QTest::mouseClick(location, Qt::LeftButton, {}, location->rect().center());
        return location->Value() != was;
    }
    bool pickSetup(const char *name) {
        UserComboBox *box = w().StoredSetupsBox();
        QTest::mouseClick(box->Button(), Qt::LeftButton, {}, box->Button()->rect().center());
        return clickRow(w().StoredSetupsList(), QString::fromLatin1(name)) && box->Text() == QLatin1String(name);
    }
    // Storage cell 6 set to a code through the editor: the device's setup moves into a changed copy.
    void editStorage(int code) {
        const CellRef cell{CellFamily::Storage, 6};
        const ListOffer offer = w().SetupTab().SetupEdit->Offer(cell);
        const auto at = std::find(offer.Codes.begin(), offer.Codes.end(), code);
        ASSERT_NE(at, offer.Codes.end());
        w().SetupTab().SetupEdit->Apply(cell, int(at - offer.Codes.begin()));
        w().ShowSetupTableCells();
    }
    // Save as chosen from the File menu (the tab's button is enabled only after an edit), the dialog answered with a
    // file of the name in a folder of the run's own; the bytes written.
    QByteArray saveAs(const char *name) {
        const QString folder = appData.path() + QStringLiteral("/Saved");
        const QString path = folder + u'/' + QString::fromLatin1(name) + QStringLiteral(".xml");
        QAction *save = w().CommandItem(QStringLiteral("FILE:CONFIG:SAVEAS"));
        if (!QDir().mkpath(folder) || !save || !save->isEnabled())
            return "Save as not offered";
        prompts.dialogAnswers.push_back(path);
        save->trigger();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("no file");
    }

    // Every setting caption of the table, row by row, and the display boxes of the variants other than the 2144.
    QStringList captions() {
        QStringList out;
        auto add = [&out](const LabelDeviceSettings *l) {
            if (l)
                out << l->Caption();
        };
        for (const auto *l : t().lblDisplaySetting)
            add(l);
        for (const auto *l : t().lblStorageSetting)
            add(l);
        for (const auto *l : t().lblPrintSetting)
            add(l);
        for (const auto *l : t().lblPeakLevelSetting)
            add(l);
        for (const auto *l : t().lblLAFnPercentSetting)
            add(l);
        for (const auto *l : {t().lblLAEWeighting, t().lblOctaveMode, t().lblOctaveDisplayWeighting,
                              t().lblOctaveStorageWeighting, t().lblMeasurementSynchronisation})
            add(l);
        for (const auto *c : t().chkEnableKernoDisplay)
            if (c)
                out << (c->isChecked() ? "on" : "off");
        return out;
    }

    // --- What the meter received

    // The setup commands the meter received since its command log held `mark` lines.
    QStringList transferSince(qsizetype mark) const {
        QStringList out;
        for (const QString &line : sim.commandLog.mid(mark))
            if (QStringList{"sdc", "ssc", "smc", "spc"}.contains(line.left(3)))
                out << line;
        return out;
    }
    bool transferDone(qsizetype mark) {
        return transferSince(mark).size() >=
                   (state().DeviceType == 2144 && state().FirmwareVersion[0] >= 220 ? 4 : 3) &&
               !session().SetupTransferActive;
    }
    // Apply pressed; the setup commands the meter received.
    QStringList apply() {
        const qsizetype mark = sim.commandLog.size();
        if (!w().ApplySetupButton()->isEnabled())
            return {QStringLiteral("Apply not enabled")};
        QTest::mouseClick(w().ApplySetupButton(), Qt::LeftButton);
        if (!waitFor([&] { return transferDone(mark); }, EventWaitMs))
            return {QStringLiteral("no whole transfer: ") + sim.commandLog.mid(mark).join(u'|')};
        return transferSince(mark);
    }
    // The meter's commands from the last "sdc" on.
    QStringList fromSdc() const {
        // QStringList's own search takes a pattern as the whole line, so look by the keyword here.
        for (qsizetype i = sim.commandLog.size() - 1; i >= 0; --i)
            if (sim.commandLog[i].startsWith(QLatin1String("sdc ")))
                return sim.commandLog.mid(i);
        return {};
    }
    void printLog() const {
        std::cout << "meter command log from sdc: " << fromSdc().join(" | ").toStdString() << std::endl;
    }
    // The meter's setup events from its nth "sdc" on.
    QStringList eventsFromSdc(int nth = 0) const {
        for (qsizetype i = 0; i < events.size(); ++i)
            if (events[i] == QLatin1String("> sdc") && nth-- == 0)
                return events.mid(i);
        return {};
    }
    // Each command received only after the reply to the one before, nothing else received in between.
    static QStringList lockstep(const QStringList &keywords) {
        QStringList out;
        for (const QString &k : keywords)
            out << QStringLiteral("> ") + k << QStringLiteral("< ") + k;
        return out;
    }
    // The program's log.
    QString log() const {
        QFile f(env.path() + QStringLiteral("/M214_Kerno.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // --- The meter's timing

    // The meter takes `keyword` but carries it out, and answers, only once the test calls held().
    void holdReply(const char *keyword) {
        const QString kw = QString::fromLatin1(keyword);
        const SimMeter::Handler handler = sim.commandHandler(kw);
        sim.registerCommand(kw, [this, handler](SimMeter &s, const QString &k, const QStringList &args) {
            held = [handler, &s, k, args] { handler(s, k, args); };
        });
    }
    // Applies an edit of storage cell 6 while the meter answers `keyword` only `ms` after it took it.
    void applyWithLateReply(const char *keyword, int ms) {
        sim.faults.replyDelayMs.insert(QString::fromLatin1(keyword), ms);
        editStorage(8);
        w().ApplySetupButton()->click();
    }

private:
    void watchSetupCommands() {
        QObject::connect(&sim, &SimMeter::commandReceived, &sim,
                         [this](const QString &line) { events << QStringLiteral("> ") + line.left(3); });
        for (const char *keyword : {"sdc", "ssc", "smc", "spc"}) {
            const SimMeter::Handler handler = sim.commandHandler(QString::fromLatin1(keyword));
            sim.registerCommand(QString::fromLatin1(keyword),
                                [this, handler](SimMeter &s, const QString &kw, const QStringList &args) {
                                    handler(s, kw, args);
                                    if (!s.faults.withheld.contains(kw))
                                        events << QStringLiteral("< ") + kw;
                                });
        }
    }
};
