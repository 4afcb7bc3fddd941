#include "setup/SetupTransfer.h"

#include "core/Log.h"
#include "link/DeviceState.h"
#include "setup/SetupModule.h"
#include "setup/SetupTable.h"

namespace {

QString hexOf(int v) {
    return QString::number(quint32(v), 16).toUpper();
}

QString digitOf(const SetupCell &c) {
    return c.Valid ? hexOf(c.Value & 0xF) : QStringLiteral("0");
}

} // namespace

SetupCommandTexts BuildSetupCommands(const SetupSnapshot &s) {
    const SetupTableCells &c = s.Cells;
    const MeterCells m = CellsTheMeterTakes(s.DeviceType, s.Firmware, s.SoftwareOptions, s.FeatureFlags, s.FlashSize);
    const bool m2144 = s.DeviceType == 2144;
    SetupCommandTexts t;

    // Only the cells the meter takes are sent; the others go as off or 0, whatever they hold.
    quint32 mask = 1;
    for (int row = 1; row <= 28; ++row) {
        const bool on = m2144 ? row <= 27 && c.Location[size_t(row)].Value == 1 : c.KernoDisplay[size_t(row)].Checked;
        if (on && m.Display(row))
            mask |= 1u << row;
    }
    t.sdc = QStringLiteral("sdc ") + hexOf(int(mask));

    auto storage = [&](int row) { return m.Storage(row) ? digitOf(c.Storage[size_t(row)]) : QStringLiteral("0"); };
    QString ssc;
    for (int row = 1; row <= m.StorageDigits; ++row)
        ssc += storage(row);
    // A cell the meter does not take goes as 0, whatever it holds.
    auto taken = [](bool takes, const SetupCell &cell) { return takes ? digitOf(cell) : QStringLiteral("0"); };
    if (m2144)
        ssc += storage(30) + QLatin1Char(' ') + taken(m.OctaveStorageWeighting, c.OctaveStorageWeighting);
    else if (m.SynchronisationDigit)
        ssc += QLatin1Char(' ') + taken(m.Synchronisation, c.MeasurementSynchronisation);
    t.ssc = QStringLiteral("ssc ") + ssc;

    QString smc;
    if (m2144) {
        for (int row = 1; row <= m.DisplayIntervalDigits; ++row)
            smc += digitOf(c.Display[size_t(row)]);
        smc += digitOf(c.Display[28]);
    }
    smc += c.LAEWeighting.Valid ? QLatin1Char(' ') + QString::number(c.LAEWeighting.Value) + QLatin1Char(' ')
                                : QStringLiteral(" 0 ");
    for (int k = 1; k <= 3; ++k) {
        const SetupCell &p = c.PeakLevel[size_t(k)];
        smc += p.Valid ? hexOf(SetupTable::ThresholdOfCaption(p.Caption)) : QStringLiteral("5E");
    }
    smc += QLatin1Char(' ');
    for (int k = 1; k <= 3; ++k) {
        const SetupCell &p = c.LAFnPercent[size_t(k)];
        smc += p.Valid ? hexOf(SetupTable::PercentOfCaption(p.Caption)).rightJustified(2, QLatin1Char('0'))
                       : QStringLiteral("32");
    }
    if (m.OctaveDisplayWeighting) {
        const SetupCell &w = c.OctaveDisplayWeighting;
        smc += w.Valid ? QLatin1Char(' ') + QString::number(w.Value) : QStringLiteral(" 0");
        if (m2144)
            smc += m.OctaveMode && c.OctaveMode.Valid && c.OctaveMode.Value == 1 ? QLatin1Char('1') : QLatin1Char('0');
    }
    if (m2144) {
        const SetupCell &sync = c.MeasurementSynchronisation;
        smc += m.Synchronisation && sync.Valid ? QLatin1Char(' ') + hexOf(sync.Value) : QStringLiteral(" 0");
    }
    t.smc = QStringLiteral("smc ") + smc;

    if (m.PrintDigits > 0) {
        QString spc;
        for (int row = 1; row <= m.PrintDigits; ++row)
            spc += taken(m.Print(row), c.Print[size_t(row)]);
        t.spc = QStringLiteral("spc ") + spc;
    }
    return t;
}

bool SameSetupContent(const SetupTableCells &a, const SetupTableCells &b) {
    auto same = [](const SetupCell &x, const SetupCell &y) {
        return x.Caption == y.Caption && x.Value == y.Value && x.Valid == y.Valid;
    };
    for (size_t i = 0; i < a.Display.size(); ++i)
        if (!same(a.Display[i], b.Display[i]) || a.KernoDisplay[i].Checked != b.KernoDisplay[i].Checked)
            return false;
    for (size_t i = 0; i < a.Storage.size(); ++i)
        if (!same(a.Storage[i], b.Storage[i]))
            return false;
    for (size_t i = 0; i < a.Print.size(); ++i)
        if (!same(a.Print[i], b.Print[i]) || a.Location[i].Value != b.Location[i].Value)
            return false;
    for (size_t k = 1; k <= 3; ++k)
        if (!same(a.PeakLevel[k], b.PeakLevel[k]) || !same(a.LAFnPercent[k], b.LAFnPercent[k]))
            return false;
    return same(a.LAEWeighting, b.LAEWeighting) && same(a.OctaveMode, b.OctaveMode) &&
           same(a.OctaveDisplayWeighting, b.OctaveDisplayWeighting) &&
           same(a.OctaveStorageWeighting, b.OctaveStorageWeighting) &&
           same(a.MeasurementSynchronisation, b.MeasurementSynchronisation);
}

SetupTransferJob::SetupTransferJob(SetupModule &module, SetupTable &table, const DeviceStateRecord &state)
    : m_module(module), m_table(table), m_state(state) {}

int SetupTransferJob::finish() {
    if (SetTransferActive)
        SetTransferActive(false);
    m_step = 0;
    m_expected.clear();
    return 1;
}

int SetupTransferJob::ApplyMeasurementSettings() {
    auto send = [this](const QString &command) {
        m_expected = command.left(3);
        if (Send)
            Send(command);
    };
    if (m_step == 0) {
        // What is sent is the table as it is now; later edits stay in the table.
        m_snapshot = {m_table.Cells,
                      m_state.DeviceType,
                      m_state.FirmwareVersion[0],
                      m_state.DeviceFeatureFlags.Value,
                      m_state.DeviceSoftwareOptions.Value,
                      m_state.DeviceFlashSize.Value};
        m_texts = BuildSetupCommands(m_snapshot);
        if (TakeAcknowledges)
            TakeAcknowledges();
        if (SetTransferActive)
            SetTransferActive(true);
        send(m_texts.sdc);
        m_budgetLeftMs = BudgetMs;
        m_step = 1;
        return 0;
    }
    if (m_step == 99) {
        if (SetTransferActive)
            SetTransferActive(false);
        m_step = 0;
        m_expected.clear();
        if (WriteLog)
            WriteLog(LogTime() + QStringLiteral(": frmKerno.ApplyMeasurementSettings: Timeout during setup transfer"));
        if (ShowError)
            ShowError(QStringLiteral("Timeout during setup transfer!"));
        return 2;
    }
    // Only the reply to the command just sent counts.
    const QStringList replies = TakeAcknowledges ? TakeAcknowledges() : QStringList();
    if (!replies.contains(m_expected, Qt::CaseInsensitive)) {
        m_budgetLeftMs -= TickMs ? TickMs() : 0;
        if (m_budgetLeftMs <= 0)
            m_step = 99;
        return 0;
    }
    switch (m_step) {
    case 1:
        send(m_texts.ssc);
        m_step = 2;
        return 0;
    case 2:
        send(m_texts.smc);
        m_step = m_texts.spc.isEmpty() ? 4 : 3;
        return 0;
    case 3:
        send(m_texts.spc);
        m_step = 4;
        return 0;
    default:
        break;
    }
    // Done: a changed copy of the device's own setup that was sent as it still stands is dropped.
    const int j = m_module.ShownSetup;
    DeviceSetupList &list = m_module.SetupList;
    if (j > 1 && j <= list.N() && list[j].SourcePath == QLatin1String("M214") &&
        list[j].SetupName == list[1].SetupName) {
        if (SameSetupContent(m_table.Cells, m_snapshot.Cells)) {
            m_module.ShownSetup = 1;
            list[1].Changed = 0;
            list.Remove(j);
            // Entry 1 is shown again with the options the meter confirmed while the copy was shown: the
            // live panel relabels its option captions from them.
            m_table.OptionCaptionsPending = true;
            if (CopyDropped)
                CopyDropped(j);
        }
    }
    return finish();
}
