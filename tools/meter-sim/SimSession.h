#pragma once

#include <QObject>
#include <QString>

class SimMeter;

// The meter's side of a session: key lock ("ldk"), reset ("rst"), the line speed that "scs" set, the
// configuration write and reset ("wdc", "rdc"), and the cable. One per simulated meter, found through
// simSession().
class SimSession : public QObject {
    Q_OBJECT
public:
    explicit SimSession(SimMeter &sim);
    ~SimSession() override;

    static constexpr int Speeds[3] = {115200, 230400, 256000};

    int keyLock = 0; // "ldk": 0 free, 2 locked
    // The line garbles what the program sends at another of the meter's speeds, so it goes unanswered.
    // Off, any speed is understood (tests of the port alone change it without telling the meter).
    bool checkSpeed = false;
    int resetMs = 300;                 // how long the meter stays deaf after "rst" before it identifies itself
    int confirmationMs = 300;          // how long writing or resetting the configuration takes before " ok"
    bool withholdConfirmation = false; // "wdc"/"rdc" are only ever answered " ?"
    int configurationWrites = 0;
    int configurationResets = 0;

    bool resetting() const { return m_resetting; }
    // The speed the program's side of the line is set to; 0 when it cannot be read.
    int clientSpeed() const;
    bool speedsAgree() const;

    // The cable. Unplugged, the pseudo-terminal is gone, so an open port on it fails and a new open too;
    // plugged back, the meter is there again with all it held. When a link path is set, a symbolic link
    // there always names the present pseudo-terminal and vanishes with it, as a device node does.
    void setLinkPath(const QString &path);
    QString linkPath() const { return m_linkPath; }
    // The path a port table maps the port to: the link when there is one, else the pseudo-terminal.
    QString portPath() const;
    bool plugged() const;
    void unplug();
    bool replug();

    void reset();
    void configurationCommand(const QString &keyword);

private:
    void heard(const QString &line);
    void attach();
    void detach();

    SimMeter &m_sim;
    QString m_linkPath;
    int m_slaveFd = -1; // only to read the line speed
    bool m_resetting = false;
    int m_resetGeneration = 0; // a later reset or an unplug cancels the wake-up of an earlier one
    QString m_armed;           // "wdc" or "rdc" when the next same command confirms
    // While the meter is deaf it borrows the silence setting; this is what it was before.
    bool m_deaf = false;
    int m_savedSilence = -1;
};

SimSession &simSession(SimMeter &sim);
