/*
 * Answers the identification commands from the meter's device model. The handlers share that one
 * model, so a serial number set by "ssn" shows in later "gsn" and "gdi" replies.
 */
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimReplyWriter.h"

// Identification: the serial number, the device information lines and the reset.

namespace {

void deviceInformation(SimMeter &sim, const QString &, const QStringList &) {
    using SimReplyWriter::infoLine;
    const SimDeviceModel &d = sim.device;
    sim.sendLine(QStringLiteral("gdi"));
    sim.sendLine(infoLine("sw-rev", "V" + d.firmware));
    sim.sendLine(infoLine("hw-rev", d.hardwareRevision));
    sim.sendLine(infoLine("serial", QString::number(d.serialNumber)));
    // Zeros pad the build to at least four digits: 44 becomes 0044, and longer numbers stay whole.
    sim.sendLine(infoLine("build", QString::number(d.build).rightJustified(4, u'0')));
    sim.sendLine(infoLine("crc", d.firmwareChecksum));
    sim.sendLine(infoLine("epld", d.epldVersion));
    sim.sendLine(infoLine("flash", QString::number(d.flashMiB).rightJustified(2, u'0')));
    sendSupplyInformation(sim);
}

} // namespace

void registerInfoCommands(SimMeter &sim) {
    sim.registerCommand("gsn", [](SimMeter &s, const QString &, const QStringList &) {
        s.sendLine(QStringLiteral("gsn %1").arg(s.device.serialNumber));
    });
    sim.registerCommand("ssn", [](SimMeter &s, const QString &, const QStringList &args) {
        bool ok = false;
        const quint32 n = args.value(0).toUInt(&ok);
        // A missing or unreadable number leaves the old one in place, and the reply reports
        // whichever is then in force.
        if (ok)
            s.device.serialNumber = n;
        s.sendLine(QStringLiteral("ssn %1").arg(s.device.serialNumber));
    });
    sim.registerCommand("gdi", deviceInformation);
    sim.registerCommand("rst", [](SimMeter &s, const QString &, const QStringList &) {
        s.sendLine(QStringLiteral("rst"));
        // The startup lines are put off so that the "rst" reply goes first; the callback refers to
        // the meter itself, which must still exist by then.
        s.later(50, [&s] { s.sendStartupLines(); });
    });
}
