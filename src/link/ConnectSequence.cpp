#include "link/ConnectSequence.h"

#include "core/Log.h"
#include "link/DeviceState.h"
#include "link/frmCOMx.h"

#include <QStringList>

void ConnectSequence::send(const QString &command) {
    const QString text = command + QLatin1Char('\r');
    m_port.SendCommand(text, int(text.size()));
}

qint64 ConnectSequence::SecondsSince2000(const QDateTime &localTime) {
    return qint64(QDate(2000, 1, 1).daysTo(localTime.date())) * 86400 + localTime.time().msecsSinceStartOfDay() / 1000;
}

namespace {
constexpr const char *QueryCommands[] = {"gdi", "gso"};
constexpr int DeviceInformationStep = 2;
constexpr int SoftwareOptionsStep = 6;

// The steps that send one fixed command and go on with the next step.
constexpr const char *PlainSteps[24] = {
    nullptr, nullptr, "gdi",   "ldk 2", "gds",   "gsi",   "gso",   "gbv",   "gdc",   "gsc",   "gmc",   "gpc",
    "gdr",   "geds",  nullptr, "gfi",   nullptr, "gcc 2", "gcc 0", "gcc 1", "gcc 3", "gcc 4", "gcc 5", nullptr,
};
} // namespace

int ConnectSequence::SendConnectJob(int &ConnectPhase) {
    const int type = m_state.DeviceType;
    const int firmware = m_state.FirmwareVersion[0];
    int next = ConnectPhase;
    Query asked = NoQuery;
    switch (ConnectPhase) {
    case 0:
        send(QStringLiteral("gds"));
        break;
    case 1:
        // A new run: what an earlier one awaited went with its connection.
        m_following = true;
        m_awaited = {};
        // Waits until the serial number has come back.
        if (m_state.DeviceSerialNumber.Received == StateFalse)
            break;
        send(QStringLiteral("smv 0"));
        if (type == 2142)
            send(QStringLiteral("smd 0"));
        send(QStringLiteral("trv 0"));
        next = 2;
        break;
    case 14:
        // Every live value the variant and firmware have.
        if (type == 2144) {
            if (firmware >= 255)
                send(QStringLiteral("smsi 3"));
            if (firmware < 220)
                send(QStringLiteral("smv 7ffffff"));
            else if (firmware < 230)
                send(QStringLiteral("smv fffffff"));
            else
                send(QStringLiteral("smv 7fffffff"));
        } else if (type == 2145) {
            send(firmware <= 210 ? QStringLiteral("smv 1ffffff") : QStringLiteral("smv 19ffffff"));
        } else {
            send(firmware < 120 ? QStringLiteral("smv 3ffff") : QStringLiteral("smv fffff"));
        }
        next = 15;
        break;
    case 16:
        send(QStringLiteral("sdt ") + QString::number(SecondsSince2000(Now()), 16).toUpper());
        next = 17;
        break;
    case 23:
        if (m_state.FastBaudRateSupported != StateFalse && m_fast)
            send(QStringLiteral("scs 2"));
        next = 24;
        break;
    default:
        if (ConnectPhase > 0 && ConnectPhase < 24 && PlainSteps[ConnectPhase]) {
            send(QString::fromLatin1(PlainSteps[ConnectPhase]));
            next = ConnectPhase + 1;
            if (ConnectPhase == DeviceInformationStep)
                asked = DeviceInformation;
            else if (ConnectPhase == SoftwareOptionsStep)
                asked = SoftwareOptions;
        }
        break;
    }
    followUp();
    if (asked != NoQuery && m_following)
        m_awaited[asked] = {1, ReplyWaitTicks};
    ConnectPhase = next;
    return next;
}

bool ConnectSequence::answered(Query query) const {
    const DeviceStateRecord &s = m_state;
    if (query == SoftwareOptions)
        return s.DeviceSoftwareOptions.Received != StateFalse;
    return s.FirmwareVersion.Received != StateFalse && s.DeviceFeatureFlags.Received != StateFalse &&
           s.DeviceFlashSize.Received != StateFalse;
}

// Counts one tick for each query still awaited: asks again after the wait, gives up after the last wait.
void ConnectSequence::followUp() {
    for (int q = 0; q < QueryCount; ++q) {
        Awaited &a = m_awaited[size_t(q)];
        if (a.asked == 0)
            continue;
        if (answered(Query(q))) {
            a = {};
            continue;
        }
        if (--a.ticksLeft > 0)
            continue;
        if (a.asked <= Reasks) {
            send(QString::fromLatin1(QueryCommands[q]));
            a = {a.asked + 1, ReplyWaitTicks};
        } else {
            recordFailure(Query(q));
            a = {};
        }
    }
}

// Records what the meter's answer without a value records, for each item the query has not brought.
void ConnectSequence::recordFailure(Query query) {
    DeviceStateRecord &s = m_state;
    QStringList items;
    if (query == SoftwareOptions) {
        s.DeviceSoftwareOptions.Store(OptionsOfAFailedReply);
        items << QStringLiteral("options");
    } else {
        // The version first: a 2145's feature bits depend on it.
        if (s.FirmwareVersion.Received == StateFalse) {
            // A version line without a version reads as 0.
            s.FirmwareVersionText.clear();
            s.FirmwareVersion.Value = {0, 0};
            s.StorageTableColumn = 1;
            s.FirmwareVersion.Received = StateTrue;
            s.FirmwareVersion.Changed = StateTrue;
            items << QStringLiteral("firmware");
        }
        if (s.DeviceFeatureFlags.Received == StateFalse) {
            s.DeviceFeatureFlags.Store(
                FeatureFlagsOfVariant(s.DeviceType, s.FirmwareVersion[0], s.DeviceFeatureFlags.Value));
            items << QStringLiteral("features");
        }
        if (s.DeviceFlashSize.Received == StateFalse) {
            // A flash line without a size reads as 0: no storage.
            s.DeviceFlashSize.Store(0);
            items << QStringLiteral("flash");
        }
    }
    WriteLog(LogTime() + QStringLiteral(": ConnectSequence: no reply to \"%1\" after %2 asks, taken as failed: %3")
                             .arg(QString::fromLatin1(QueryCommands[query]))
                             .arg(Reasks + 1)
                             .arg(items.join(QStringLiteral(", "))));
}
