/*
 * Decides whether two identities name one meter, taking the present identity from a device state
 * with a received serial number and following recorded renames before comparing.
 */
#include "link/SameMeter.h"

#include "link/DeviceState.h"

std::optional<MeterIdentity> MeterRule::Answering(const DeviceStateRecord &state) {
    if (state.ConnectState != 2 || state.DeviceSerialNumber.Received == StateFalse)
        return std::nullopt;
    return MeterIdentity{state.DeviceType, state.DeviceSerialNumber.Value};
}

void MeterRule::Renamed(qint16 deviceType, qint32 from, qint32 to) {
    if (from != to)
        m_renames.push_back({deviceType, from, to});
}

bool MeterRule::Same(const MeterIdentity &then, const MeterIdentity &now) const {
    if (then.DeviceType != now.DeviceType)
        return false;
    qint32 serial = then.SerialNumber;
    // One pass is enough because renames are stored oldest first: with 5 to 7 and then 7 to 9,
    // serial 5 ends as 9.
    for (const Rename &r : m_renames) {
        if (r.deviceType == then.DeviceType && r.from == serial)
            serial = r.to;
    }
    return serial == now.SerialNumber;
}

bool MeterRule::Answering(const MeterIdentity &then, const DeviceStateRecord &state) const {
    const std::optional<MeterIdentity> now = Answering(state);
    return now && Same(then, *now);
}
