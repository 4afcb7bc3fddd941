// The meter's operating states as the tool bar and the state display drive them: "swm" state changes
// with the answers to the print and calibration questions, keys ("sks", "gks", "tks"), recording ("srm"),
// the value on the meter's own display ("sdv"), and the storage that fills while recording.
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"

namespace {

constexpr int RecordingBit = 1;

bool recording(const SimMeter &sim) {
    return (sim.device.connect.status & RecordingBit) != 0;
}

bool measurementOpen(int state) {
    return state == 11 || state == 12;
}

// A measurement recorded goes into a new storage file, listed from its start on and given its result at its end.
void beginStorageFile(SimMeter &sim) {
    SimConnectModel &c = sim.device.connect;
    ++c.fileNumber;
    SimStoredMeasurements::of(sim).beginRecordedMeasurement(c.fileNumber);
}

void setRecording(SimMeter &sim, bool on) {
    SimConnectModel &c = sim.device.connect;
    if (on == recording(sim))
        return;
    if (on) {
        c.status |= RecordingBit;
        if (measurementOpen(sim.device.state))
            beginStorageFile(sim);
    } else {
        c.status &= ~RecordingBit;
        if (measurementOpen(sim.device.state))
            SimStoredMeasurements::of(sim).endRecordedMeasurement(c.fileNumber);
    }
}

// Which states a "swm" may lead to from the current one; the questions of 15 and 23 take their
// answers, the calibration error only the way back to Stop.
bool allowed(int from, int to) {
    switch (from) {
    case 15:
        return to == 30 || to == 10;
    case 23:
        return to == 24 || to == 10;
    case 25:
        return to == 10;
    default:
        return to == 10 || to == 11 || to == 12 || to == 20 || to == 21 || to == 26 || to == 50;
    }
}

} // namespace

void registerStateCommands(SimMeter &sim) {
    sim.registerCommand("swm", [](SimMeter &s, const QString &, const QStringList &args) {
        bool ok = false;
        const int to = args.value(0).toInt(&ok);
        int &state = s.device.state;
        // The answer names the state the meter is in now, whether it changed or not.
        if (!ok || !allowed(state, to)) {
            s.sendLine(QStringLiteral("swm %1").arg(state));
            return;
        }
        if (to == 10 && state != 10)
            setRecording(s, false);
        const bool starts = !measurementOpen(state) && measurementOpen(to);
        state = to;
        if (starts && recording(s))
            beginStorageFile(s);
        s.sendLine(QStringLiteral("swm %1").arg(state));
        // Printing and an accepted calibration finish by themselves and leave the meter stopped.
        if (to == 30 || to == 24)
            s.later(50, [&s, to] {
                if (s.device.state == to)
                    s.device.state = 10;
            });
    });
    sim.registerCommand("sks", [](SimMeter &s, const QString &kw, const QStringList &args) {
        // Confirmed with the key's numbers as received.
        bool ok = !args.isEmpty() && args.size() <= 2;
        quint32 code = 0;
        for (const QString &a : args) {
            bool digits = false;
            code = code << (4 * qMin(a.size(), qsizetype(4))) | a.toUInt(&digits, 16);
            ok = ok && digits && a.size() <= 4;
        }
        if (!ok)
            return;
        s.device.connect.keyState = code & 0xFFFF;
        s.sendLine(kw + u' ' + args.join(u' '));
        const QString key = args.join(u' ');
        if (key == QLatin1String("2000"))
            setRecording(s, !recording(s));
        else if ((key == QLatin1String("4000") || key == QLatin1String("00 04")) && s.device.state == 11)
            ++s.device.marks;
    });
    sim.registerCommand("gks", [](SimMeter &s, const QString &kw, const QStringList &) {
        s.sendLine(kw + u' ' + QString::number(s.device.connect.keyState, 16).toUpper());
    });
    // Confirmed by the keyword alone.
    sim.registerCommand("tks", [](SimMeter &s, const QString &kw, const QStringList &) { s.sendLine(kw); });
    sim.registerCommand("srm", [](SimMeter &s, const QString &, const QStringList &args) {
        if (s.device.variant == 2144)
            setRecording(s, args.value(0) == QLatin1String("1"));
    });
    sim.registerCommand("sdv", [](SimMeter &s, const QString &, const QStringList &args) {
        bool ok = false;
        const int n = args.value(0).toInt(&ok);
        if (ok && n >= 0 && n < 256)
            s.device.connect.displayValue = n;
    });
    // The storage digit climbs while recording: 0 empty, 1 to 4 partly full, 5 full, where it stays.
    const SimMeter::Handler gds = sim.commandHandler("gds");
    sim.registerCommand("gds", [gds](SimMeter &s, const QString &kw, const QStringList &args) {
        SimConnectModel &c = s.device.connect;
        if (recording(s) && s.device.state == 11 && ++s.device.recordedPolls % 10 == 0 && c.storageState < 5)
            ++c.storageState;
        if (gds)
            gds(s, kw, args);
    });
}
