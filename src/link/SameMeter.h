#pragma once

#include <QtGlobal>
#include <optional>
#include <vector>

struct DeviceStateRecord;

// A meter as the program tells it from another: its device type and serial number.
struct MeterIdentity {
    qint16 DeviceType = 0;
    qint32 SerialNumber = 0;

    bool operator==(const MeterIdentity &) const = default;
};

// The one rule for "the same meter" on the port, asked by everything that acts for one meter (the asks on their way,
// the command follow-ups, the jobs). A meter stays the same across resets of the link and replugs; a serial number
// the program gave it keeps it the same meter, so the rule keeps those renames for as long as the port's program runs.
class MeterRule {
public:
    // The meter answering now, once its serial number is reported on this link; none before.
    static std::optional<MeterIdentity> Answering(const DeviceStateRecord &state);

    // The meter took the serial number the program gave it.
    void Renamed(qint16 deviceType, qint32 from, qint32 to);
    // `now` is the meter that `then` named (through the program's renames since).
    bool Same(const MeterIdentity &then, const MeterIdentity &now) const;
    // The meter answering now is `then`; false while no serial number is reported on this link.
    bool Answering(const MeterIdentity &then, const DeviceStateRecord &state) const;

private:
    struct Rename {
        qint16 deviceType = 0;
        qint32 from = 0;
        qint32 to = 0;
    };
    std::vector<Rename> m_renames; // oldest first
};
