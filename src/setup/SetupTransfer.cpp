#include "setup/SetupTransfer.h"

#include "core/Log.h"
#include "link/DeviceState.h"
#include "link/SetupReplies.h"
#include "setup/SetupModule.h"
#include "setup/SetupOnMeter.h"
#include "setup/SetupTable.h"

#include <utility>

namespace {

QString hexOf(int v) {
    return QString::number(quint32(v), 16).toUpper();
}

// One digit per code; a code outside 0..15 goes as 0.
QString digitOf(int code) {
    return hexOf(ShownCode(code));
}

// The thresholds and the percentages are one byte each on the meter, their fields side by side with no separator:
// each goes as two digits, or the meter reads the next field's digit into it.
QString byteOf(int v) {
    return hexOf(qBound(0, v, 255)).rightJustified(2, QLatin1Char('0'));
}

const QString NotReportedYet = QStringLiteral("The device has not reported its setup yet: nothing was sent.");

} // namespace

SetupCommandTexts BuildSetupCommands(const DeviceSetupRecord &r, const MeterCells &m) {
    const bool m2144 = m.Type == 2144;
    SetupCommandTexts t;

    // Bit 0 is always set; the variant's rows as they are to be left on the meter (where the table shows no box,
    // the meter's own bits: a meter thought to lack an option keeps what it reported for its rows).
    const quint32 mask = 1u | (quint32(r.DisplayMask) & m.SdcBits);
    t.sdc = QStringLiteral("sdc ") + hexOf(int(mask));

    QString ssc;
    for (int row = 1; row <= m.StorageDigits; ++row)
        ssc += digitOf(r.StorageCode[size_t(row)]);
    if (m2144)
        ssc += digitOf(r.StorageCode[30]) + QLatin1Char(' ') +
               (r.OctaveStorageWeight >= 0 && r.OctaveStorageWeight <= 2 ? digitOf(r.OctaveStorageWeight)
                                                                         : QStringLiteral("0"));
    else if (m.SynchronisationDigit)
        ssc += r.Synchronisation != 0 ? QStringLiteral(" 1") : QStringLiteral(" 0");
    t.ssc = QStringLiteral("ssc ") + ssc;

    QString smc;
    if (m2144) {
        for (int row = 1; row <= m.DisplayIntervalDigits; ++row)
            smc += digitOf(r.DisplayCode[size_t(row)]);
        smc += digitOf(r.DisplayCode[28]);
    }
    smc += r.LAEWeighting == 0 || r.LAEWeighting == 1
               ? QLatin1Char(' ') + QString::number(r.LAEWeighting) + QLatin1Char(' ')
               : QStringLiteral(" 0 ");
    for (int k = 1; k <= 3; ++k)
        smc += byteOf(r.PeakThreshold[size_t(k)]);
    smc += QLatin1Char(' ');
    for (int k = 1; k <= 3; ++k)
        smc += byteOf(r.LAFnPercent[size_t(k)]);
    if (m.OctaveDisplayWeighting) {
        const int w = r.OctaveDisplayWeight;
        smc += QLatin1Char(' ') + QString::number(w >= 0 && w <= 2 ? w : 0);
        if (m2144)
            smc += QLatin1Char(r.ThirdOctave != 0 ? '1' : '0');
    }
    if (SynchronisationReply(m.Type) == SetupReplyMeasurement)
        smc += r.Synchronisation != 0 ? QStringLiteral(" 1") : QStringLiteral(" 0");
    t.smc = QStringLiteral("smc ") + smc;

    if (m.PrintDigits > 0) {
        QString spc;
        for (int row = 1; row <= m.PrintDigits; ++row)
            spc += digitOf(r.PrintCode[size_t(row)]);
        t.spc = QStringLiteral("spc ") + spc;
    }
    return t;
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

bool SetupTransferJob::TakePress() {
    if (m_waiting)
        return false;
    m_pressMeter = MeterAtQuestion::Of(m_state);
    if (!m_table.Meter().Ready() && !SetupReportsGivenUp(m_state))
        setWaiting(true);
    return true;
}

void SetupTransferJob::setWaiting(bool waiting) {
    if (!waiting)
        m_waitLeftMs.reset();
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    if (WaitingChanged)
        WaitingChanged(waiting);
}

int SetupTransferJob::nothingSent(const QString &why, const QString &message) {
    setWaiting(false);
    if (WriteLog)
        WriteLog(LogTime() + QStringLiteral(": frmKerno.ApplyMeasurementSettings: ") + why);
    if (ShowError)
        ShowError(message);
    return 2;
}

bool SetupTransferJob::meterGone() const {
    return (LinkOpen && !LinkOpen()) || m_state.ConnectState != 2 || (m_pressMeter && !m_pressMeter->StayedIn(m_state));
}

int SetupTransferJob::gaveUp(bool meterGone) {
    takeUncarriedSynchronisation();
    // Unanswered: what the command touched is not known until the meter says it again.
    if (!meterGone && OutcomeUnknown && !m_expected.isEmpty() && m_sentTo.StayedIn(m_state))
        OutcomeUnknown(*SetupPartOf(m_expected));
    if (SetTransferActive)
        SetTransferActive(false);
    m_step = 0;
    m_expected.clear();
    if (WriteLog)
        WriteLog(LogTime() + QStringLiteral(": frmKerno.ApplyMeasurementSettings: ") +
                 (meterGone ? QStringLiteral("The device was disconnected during the setup transfer")
                            : QStringLiteral("Timeout during setup transfer")));
    if (ShowError)
        ShowError(meterGone ? QStringLiteral("The connection to the meter was lost during the setup transfer! The "
                                             "meter may have taken only part of the setup.")
                            : QStringLiteral("Timeout during setup transfer!"));
    return 2;
}

void SetupTransferJob::takeUncarriedSynchronisation() {
    // Below firmware 1.42 the meter's "ssc" reply carries no synchronisation: the meter holds the one it was sent.
    const bool taken = std::exchange(m_storageTaken, false);
    m_storageReplyOwedBy.reset();
    if (!m_meter.SynchronisationDigit || StorageSetupReplyFields(m_meter.Firmware, true) >= 2)
        return;
    if (!taken) {
        // Given up waiting for it: the reply may still come, and then tells the same, from this meter on this link.
        if (m_expected == QLatin1String("ssc") && m_state.ConnectState == 2)
            m_storageReplyOwedBy = MeterAtQuestion::Of(m_state);
        return;
    }
    DeviceSetupRecord &own = m_module.SetupList[1];
    if (own.Synchronisation == m_leftOnMeter.Synchronisation)
        return;
    own.Synchronisation = m_leftOnMeter.Synchronisation;
    if (OwnSetupChanged)
        OwnSetupChanged();
}

void SetupTransferJob::StorageReplied() {
    // A running transfer takes its own replies.
    if (m_step != 0 || !m_storageReplyOwedBy)
        return;
    const bool sameLink = m_storageReplyOwedBy->StayedIn(m_state);
    m_storageReplyOwedBy.reset();
    if (!sameLink)
        return;
    m_storageTaken = true;
    takeUncarriedSynchronisation();
}

int SetupTransferJob::ApplyMeasurementSettings() {
    auto send = [this](const QString &command) {
        m_expected = command.left(3);
        if (Send)
            Send(command);
    };
    if (m_step == 0) {
        // The setup goes to the meter that was there at the press, or to none: a meter plugged in later never
        // gets it.
        if (meterGone())
            return nothingSent(QStringLiteral("The device was disconnected before the setup was sent"), NotReportedYet);
        // A meter still saying what it takes and holds is waited for, the session running meanwhile: what is
        // sent rests on both.
        const MeterCells m = m_table.Meter();
        // A report given up is not waited for: it comes only if the meter answers after all.
        if (!m.Ready() && SetupReportsGivenUp(m_state)) {
            // Named as the notice names it.
            const QString missing = NotReportedText(SetupReportsGivenUp(m_state));
            return nothingSent(missing, missing + QStringLiteral(": nothing was sent."));
        }
        if (!m.Ready()) {
            setWaiting(true);
            if (!m_waitLeftMs)
                m_waitLeftMs = WaitForMeterMs;
            *m_waitLeftMs -= TickMs ? TickMs() : 0;
            if (*m_waitLeftMs > 0)
                return 0;
            return nothingSent(QStringLiteral("The device has not reported its setup"), NotReportedYet);
        }
        setWaiting(false);
        // What is sent is the shown setup as it is now; later edits stay in it.
        m_meter = m;
        m_storageTaken = false;
        m_sentEntry = m_module.ShownSetup;
        m_sentSetup = m_module.SetupList[m_sentEntry];
        m_leftOnMeter = m_table.OnMeter(m_sentEntry);
        m_texts = BuildSetupCommands(m_leftOnMeter, m);
        if (TakeAcknowledges)
            TakeAcknowledges();
        if (SetTransferActive)
            SetTransferActive(true);
        m_sentTo = MeterAtQuestion::Of(m_state);
        send(m_texts.sdc);
        m_budgetLeftMs = BudgetMs;
        m_step = 1;
        return 0;
    }
    if (m_step == 99)
        return gaveUp(meterGone());
    // Only the reply to the command just sent counts.
    const QStringList replies = TakeAcknowledges ? TakeAcknowledges() : QStringList();
    if (!replies.contains(m_expected, Qt::CaseInsensitive)) {
        // A meter that went answers no more: told as that at once, not as a timeout after the budget.
        if (meterGone())
            return gaveUp(true);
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
        m_storageTaken = true;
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
    takeUncarriedSynchronisation();
    // Done: a changed copy of the device's own setup is dropped when all it holds was sent or was the meter's
    // own already; one that holds more (a code in a cell this meter lacks, an edit made meanwhile) stays.
    const int j = m_module.ShownSetup;
    DeviceSetupList &list = m_module.SetupList;
    if (j > 1 && j <= list.N() && list[j].SourcePath == QLatin1String("M214") &&
        list[j].SetupName == list[1].SetupName) {
        if (j == m_sentEntry && list[j] == m_sentSetup && SameSetupContent(list[j], m_leftOnMeter)) {
            m_module.ShownSetup = 1;
            list[1].Changed = 0;
            list.Remove(j);
            if (CopyDropped)
                CopyDropped(j);
        }
    }
    return finish();
}
