#pragma once

#include "link/DeviceState.h"
#include "records/DeviceSetupRecord.h"
#include "setup/MeterCells.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

class SetupModule;
class SetupTable;
struct DeviceStateRecord;

// The four commands of a transfer, without their CR; "spc" is empty where the device takes none.
struct SetupCommandTexts {
    QString sdc, ssc, smc, spc;
};
// The commands that leave `onMeter` (what Apply of a setup would leave on the meter, SetupOnMeter) on a meter
// that takes `meter`.
SetupCommandTexts BuildSetupCommands(const DeviceSetupRecord &onMeter, const MeterCells &meter);

// Sends the shown setup to the device, one command after the device's reply to the one before; driven
// once per job tick (job 25). The session monitor stays quiet meanwhile.
class SetupTransferJob {
public:
    SetupTransferJob(SetupModule &module, SetupTable &table, const DeviceStateRecord &state);

    std::function<void(const QString &command)> Send;
    // What one job tick stands for (the job timer's interval): the budget counts ticks, not the clock, so a
    // program kept from running longer than the budget still takes the reply that came meanwhile.
    std::function<qint64()> TickMs;
    std::function<void(bool active)> SetTransferActive;
    // The keywords of the setup replies announced since the last call, in order; taking them clears them.
    std::function<QStringList()> TakeAcknowledges;
    // False once the port has closed (the cable pulled): the session monitor, which would take the meter as gone,
    // waits while a transfer runs.
    std::function<bool()> LinkOpen;
    std::function<void(const QString &line)> WriteLog;
    std::function<void(const QString &message)> ShowError;
    // A dropped copy: its selector item goes and the table shows entry 1.
    std::function<void(int removedEntry)> CopyDropped;
    // Entry 1 took what was sent where the meter's reply carries nothing: drawn again where it shows.
    std::function<void()> OwnSetupChanged;
    // The meter may or may not have taken the command whose reply did not come: what that reply carries of entry 1
    // is unknown until the meter reports it again.
    std::function<void(SetupReply reply)> OutcomeUnknown;
    // Apply waits for the meter's reports (true) or no longer (false): the user sees it.
    std::function<void(bool waiting)> WaitingChanged;

    static constexpr qint64 BudgetMs = 5000;
    // How long Apply waits for a meter still reporting what it takes and holds before it gives up.
    static constexpr qint64 WaitForMeterMs = 20000;

    // 0 busy, 1 done, 2 failed.
    int ApplyMeasurementSettings();
    int Step() const { return m_step; }

    // Apply pressed: false while a transfer already waits for the meter's reports (the press adds nothing).
    // A transfer that will have to wait shows so from the press on.
    bool TakePress();
    bool Waiting() const { return m_waiting; }

    // A "ssc" reply came. One that a given-up transfer still waited for (from the meter and link it was sent on)
    // leaves entry 1 with the synchronisation sent, where the reply carries none.
    void StorageReplied();

private:
    int finish();
    void setWaiting(bool waiting);
    int nothingSent(const QString &why, const QString &message);
    // The transfer ends unfinished: given up on a reply (step 99), or the meter gone on the way.
    int gaveUp(bool meterGone);
    bool meterGone() const;
    void takeUncarriedSynchronisation();
    SetupModule &m_module;
    SetupTable &m_table;
    const DeviceStateRecord &m_state;
    int m_step = 0;
    QString m_expected;
    qint64 m_budgetLeftMs = 0;
    std::optional<qint64> m_waitLeftMs;
    bool m_waiting = false;
    // The transfer is for the meter of the press's connection; another one never gets what was meant for it.
    std::optional<MeterAtQuestion> m_pressMeter;
    MeterCells m_meter;
    bool m_storageTaken = false; // the meter answered the "ssc" of this transfer
    // The transfer gave up on its "ssc" reply: the meter on the link it was sent on still owes it.
    std::optional<MeterAtQuestion> m_storageReplyOwedBy;
    // The meter the transfer's commands went to.
    MeterAtQuestion m_sentTo;
    // The entry sent, as it was, and what it left on the meter.
    int m_sentEntry = 0;
    DeviceSetupRecord m_sentSetup, m_leftOnMeter;
    SetupCommandTexts m_texts;
};
