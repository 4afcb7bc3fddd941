/*
 * Adds the service commands to a meter's command table and keeps their settings in one SimService
 * per meter, which the handlers reach through of(). Most handlers take over a valid argument and
 * then answer with the value now in force, so a command without one serves as a query. Calibration
 * is played through device.state: "swm" enters a state and a later() action moves on after the
 * pause. Registration has to follow that of the measurement states, because "swm" wraps the
 * handler it finds.
 */
#include "meter-sim/SimService.h"

#include "meter-sim/SimMeter.h"
#include "meter-sim/SimReplyWriter.h"
#include "meter-sim/SimStoredMeasurements.h"

SimService::SimService(SimMeter &sim) : QObject(&sim), m_sim(sim) {}

SimService &SimService::of(SimMeter &sim) {
    if (auto *s = sim.findChild<SimService *>(QString(), Qt::FindDirectChildrenOnly))
        return *s;
    // The constructor makes the meter its parent, so the next call finds this object and the meter
    // deletes it.
    return *new SimService(sim);
}

namespace {

bool isHexPattern(const QString &text) {
    if (text.size() != 8)
        return false;
    bool ok = false;
    text.toUInt(&ok, 16);
    return ok;
}

// The calibration states: 22 measures the reference, 23 offers the result, 24 takes it over, 25 failed,
// 26 noise calibration; each ends on its own after a pause.
void enterState(SimMeter &sim, int state) {
    SimService &svc = SimService::of(sim);
    sim.device.state = state;
    switch (state) {
    case 22:
        sim.later(svc.calibrationMs, [&sim, &svc] {
            // The state is compared again because a command may have left 22 during the pause.
            // calibrationFails is read only now, so it can still be changed while the calibration
            // runs.
            if (sim.device.state == 22)
                sim.device.state = svc.calibrationFails ? 25 : 23;
        });
        break;
    case 24:
        sim.later(svc.calibrationMs, [&sim] {
            if (sim.device.state == 24)
                sim.device.state = 10;
        });
        break;
    case 26:
        sim.later(svc.noiseCalibrationMs, [&sim] {
            if (sim.device.state == 26)
                sim.device.state = 10;
        });
        break;
    // States 23, 25 and 10 start no timer and last until something else changes the state.
    default:
        break;
    }
}

} // namespace

void registerServiceCommands(SimMeter &sim) {
    SimService::of(sim);

    sim.registerCommand("scl", [](SimMeter &s, const QString &kw, const QStringList &args) {
        bool ok = false;
        const int level = args.value(0).toInt(&ok);
        if (ok)
            SimService::of(s).calibrationLevel = level;
        s.sendLine(kw + u' ' + QString::number(SimService::of(s).calibrationLevel));
    });

    // Another feature may already keep the measurement states; the calibration states are added to it.
    const SimMeter::Handler before = sim.commandHandler("swm");
    sim.registerCommand("swm", [before](SimMeter &s, const QString &kw, const QStringList &args) {
        bool ok = false;
        const int state = args.value(0).toInt(&ok);
        // State 10 belongs here only when the meter is at 21 or above: "swm 10" in state 23 ends
        // the calibration, while in state 11 it goes to the earlier handler. An argument that is
        // no number goes there too.
        const bool service = ok && ((state >= 22 && state <= 26) || (state == 10 && s.device.state >= 21));
        if (!service && before) {
            before(s, kw, args);
            return;
        }
        // Without an earlier handler any number is taken as the new state.
        if (ok)
            enterState(s, state);
        s.sendLine(kw + u' ' + QString::number(s.device.state));
    });

    sim.registerCommand("scc", [](SimMeter &s, const QString &kw, const QStringList &args) {
        bool ok = false;
        const int n = args.value(0).toInt(&ok);
        // Bad input gets no answer and changes nothing. A missing argument reads as an empty
        // string and fails the length test, so args[1] and args[2] exist below.
        if (!ok || n < 0 || n > 5 || !isHexPattern(args.value(1)) || !isHexPattern(args.value(2)))
            return;
        SimConnectModel &c = s.device.connect;
        c.gain[size_t(n)] = args[1].toUpper();
        c.offset[size_t(n)] = args[2].toUpper();
        s.sendLine(QStringLiteral("%1 %2 %3 %4").arg(kw).arg(n).arg(c.gain[size_t(n)], c.offset[size_t(n)]));
    });

    sim.registerCommand("efc", [](SimMeter &s, const QString &kw, const QStringList &) {
        s.sendLine(kw + QStringLiteral(" scheduled"));
        // The files stay listed until the pause is over; if the meter is stopped by then, neither
        // the erase nor "done" happens.
        s.later(SimService::of(s).eraseMs, [&s, kw] {
            s.device.files.clear();
            SimStoredMeasurements::of(s).info.clear();
            s.sendLine(kw + QStringLiteral(" done"));
        });
    });

    const auto bootloader = [](SimMeter &s, const QString &kw, const QStringList &args) {
        SimService &svc = SimService::of(s);
        // One handler serves both keywords, and the first letter tells setting from asking. "sblc
        // 5 120" stores 1 and 120, as any number but 0 enables.
        if (kw.startsWith(u's') && args.size() >= 2) {
            svc.bootloaderEnabled = args[0].toInt() != 0 ? 1 : 0;
            svc.bootloaderVersion = args[1].toInt();
        }
        s.sendLine(QStringLiteral("%1 %2 %3").arg(kw).arg(svc.bootloaderEnabled).arg(svc.bootloaderVersion));
    };
    sim.registerCommand("gblc", bootloader);
    sim.registerCommand("sblc", bootloader);

    const auto correction = [](SimMeter &s, const QString &kw, const QStringList &args) {
        SimService &svc = SimService::of(s);
        bool ok = false;
        const int v = args.value(0).toInt(&ok);
        // A value outside 0 to 3 is ignored, and the answer shows the old one.
        if (kw.startsWith(u's') && ok && v >= 0 && v <= 3)
            svc.frequencyCorrection = v;
        s.sendLine(kw + u' ' + QString::number(svc.frequencyCorrection));
    };
    sim.registerCommand("gmfc", correction);
    sim.registerCommand("smfc", correction);

    // The accessories' numbers come back as the device information lines that report them.
    sim.registerCommand("san", [](SimMeter &s, const QString &, const QStringList &args) {
        // The command was split at blanks, so a number with blanks is joined again; several blanks
        // in a row become one.
        if (!args.isEmpty())
            s.device.connect.amplifierSerial = args.join(u' ');
        // The reply starts with "sn-amp", not "san", so line faults such as lostLines must name
        // "sn-amp".
        s.sendLine(SimReplyWriter::infoLine("sn-amp", s.device.connect.amplifierSerial));
    });
    sim.registerCommand("smn", [](SimMeter &s, const QString &, const QStringList &args) {
        if (!args.isEmpty())
            s.device.connect.microphoneSerial = args.join(u' ');
        s.sendLine(SimReplyWriter::infoLine("sn-mic", s.device.connect.microphoneSerial));
    });
}
