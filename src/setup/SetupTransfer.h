#pragma once

#include "setup/SetupTableCells.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class SetupModule;
class SetupTable;
struct DeviceStateRecord;

// What the device commands of a setup are built from: the table's cells as they were when the transfer
// began, the variant, the firmware (times 100), the feature flags, the options and the flash the meter
// reported (they say which cells it takes).
struct SetupSnapshot {
    SetupTableCells Cells;
    int DeviceType = 0;
    int Firmware = 0;
    int FeatureFlags = 0;
    int SoftwareOptions = 0;
    int FlashSize = 0;
};

// The four commands of a transfer, without their CR; "spc" is empty where the device takes none.
struct SetupCommandTexts {
    QString sdc, ssc, smc, spc;
};
SetupCommandTexts BuildSetupCommands(const SetupSnapshot &s);

// The cells that are sent compare equal: captions, codes and validity, the display boxes.
bool SameSetupContent(const SetupTableCells &a, const SetupTableCells &b);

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
    std::function<void(const QString &line)> WriteLog;
    std::function<void(const QString &message)> ShowError;
    // A dropped copy: its selector item goes and the name box shows entry 1.
    std::function<void(int removedEntry)> CopyDropped;

    static constexpr qint64 BudgetMs = 5000;

    // 0 busy, 1 done, 2 failed.
    int ApplyMeasurementSettings();
    int Step() const { return m_step; }

private:
    int finish();
    SetupModule &m_module;
    SetupTable &m_table;
    const DeviceStateRecord &m_state;
    int m_step = 0;
    QString m_expected;
    qint64 m_budgetLeftMs = 0;
    SetupSnapshot m_snapshot;
    SetupCommandTexts m_texts;
};
