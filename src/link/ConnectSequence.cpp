/*
 * Fills the record of a newly connected meter by sending one step's commands per call and handing
 * back the next step, without waiting for replies. Step 0 repeats its poll and never advances by
 * itself, so the caller has to move on to 1. Step 1 holds until the serial number is in the
 * record; from 2 on each call goes one step further, up to 24. Step 14 picks its commands by the
 * type and firmware in the record, so replies to earlier steps shape it.
 */
#include "link/ConnectSequence.h"

#include "link/DeviceState.h"
#include "link/frmCOMx.h"

void ConnectSequence::send(const QString &command) {
    const QString text = command + QLatin1Char('\r');
    m_port.SendCommand(text, int(text.size()));
}

// Whole days count 86400 seconds each and milliseconds are cut off: 2000-01-02 00:01:00 gives
// 86460, which step 16 sends as 151BC.
qint64 ConnectSequence::SecondsSince2000(const QDateTime &localTime) {
    return qint64(QDate(2000, 1, 1).daysTo(localTime.date())) * 86400 + localTime.time().msecsSinceStartOfDay() / 1000;
}

namespace {
// The steps that send one fixed command and go on with the next step.
constexpr const char *PlainSteps[24] = {
    nullptr, nullptr, "gdi",   "ldk 2", "gds",   "gsi",   "gso",   "gbv",   "gdc",   "gsc",   "gmc",   "gpc",
    "gdr",   "geds",  nullptr, "gfi",   nullptr, "gcc 2", "gcc 0", "gcc 1", "gcc 3", "gcc 4", "gcc 5", nullptr,
};
} // namespace

QStringList ConnectSequence::LiveValueCommands(const DeviceStateRecord &state) {
    const int type = state.DeviceType;
    // The lowest firmware's mask is one that every firmware of the variant takes.
    const int firmware = state.FirmwareVersion.Received != StateFalse ? state.FirmwareVersion[0] : 0;
    QStringList out;
    if (type == 2144) {
        if (firmware >= 255)
            out << QStringLiteral("smsi 3");
        if (firmware < 220)
            out << QStringLiteral("smv 7ffffff");
        else if (firmware < 230)
            out << QStringLiteral("smv fffffff");
        else
            out << QStringLiteral("smv 7fffffff");
    } else if (type == 2145) {
        // Firmware 210 itself still takes the shorter mask, and an unknown firmware, counted as 0,
        // lands there too.
        out << (firmware <= 210 ? QStringLiteral("smv 1ffffff") : QStringLiteral("smv 19ffffff"));
    } else {
        out << (firmware < 120 ? QStringLiteral("smv 3ffff") : QStringLiteral("smv fffff"));
    }
    return out;
}

int ConnectSequence::SendConnectJob(int &ConnectPhase) {
    const int type = m_state.DeviceType;
    int next = ConnectPhase;
    switch (ConnectPhase) {
    case 0:
        send(QStringLiteral("gds"));
        break;
    case 1:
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
        for (const QString &command : LiveValueCommands(m_state))
            send(command);
        next = 15;
        break;
    case 16:
        send(QStringLiteral("sdt ") + QString::number(SecondsSince2000(Now()), 16).toUpper());
        next = 17;
        break;
    case 23:
        next = 24;
        break;
    default:
        // The range check comes first because it guards the table index; a null entry sends
        // nothing and keeps the step.
        if (ConnectPhase > 0 && ConnectPhase < 24 && PlainSteps[ConnectPhase]) {
            send(QString::fromLatin1(PlainSteps[ConnectPhase]));
            next = ConnectPhase + 1;
        }
        break;
    }
    ConnectPhase = next;
    return next;
}
