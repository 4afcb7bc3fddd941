#pragma once

#include <QDateTime>
#include <QStringList>
#include <functional>

struct DeviceStateRecord;
class frmCOMx;

// The read commands that fill the state record and the device's own setup once a device answers.
// The session monitor calls SendConnectJob once per tick; the replies come later through the
// interpreter, and the version and type they bring decide the later steps. The queries whose replies say what the
// meter is and holds are followed up by QueryFollowUp, which the session runs beside it. The last step (23), the
// link speed, sends nothing here: the speed follows from the firmware, which may come later, so the session decides
// it with what else follows from the reports.
class ConnectSequence {
public:
    ConnectSequence(frmCOMx &port, DeviceStateRecord &state) : m_port(port), m_state(state) {}

    // Sends the step's command(s) and returns the next step, which it also stores into ConnectPhase.
    // Step 0 is the state poll; 24 means the sequence is through. Other numbers send nothing.
    int SendConnectJob(int &ConnectPhase);

    // The computer's local clock; tests set their own.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // The commands that ask the meter for every live value it has: by its variant and firmware, and while the
    // firmware is not known, what every firmware of the variant takes.
    static QStringList LiveValueCommands(const DeviceStateRecord &state);

    // The clock time as seconds since 2000-01-01 00:00:00, taken as it reads (no zone).
    static qint64 SecondsSince2000(const QDateTime &localTime);

private:
    void send(const QString &command);

    frmCOMx &m_port;
    DeviceStateRecord &m_state;
};
