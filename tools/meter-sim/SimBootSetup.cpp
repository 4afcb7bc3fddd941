/*
 * Carries the boot options from the parsed command line into the bootloader's options and the
 * flash's fault settings. addTo has to run before the parser reads the arguments, and apply after
 * it. When apply returns false, settings made before the rejected value stay changed, so the
 * bootloader and flash are then partly set up.
 */
#include "meter-sim/SimBootSetup.h"

#include "ToolArguments.h"

#include "meter-sim/SimBootFlash.h"
#include "meter-sim/SimBootloader.h"

#include <QCommandLineParser>
#include <climits>

namespace {

// "code:k[:count]", the code in hex.
bool bootFaultOn(const QString &text, int &code, int &on, int &count) {
    // "93:2" gives code 0x93, on 2 and count 1, while "90:1:6" stands for the first to the sixth
    // frame with code 0x90.
    const QStringList parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    bool ok1 = false, ok2 = false, ok3 = true;
    code = parts[0].toInt(&ok1, 16);
    on = parts[1].toInt(&ok2);
    count = parts.size() == 3 ? parts[2].toInt(&ok3) : 1;
    return ok1 && ok2 && ok3 && code >= 0 && code <= 0xFF && on >= 1 && count >= 1;
}

} // namespace

void SimBootSetup::addTo(QCommandLineParser &cli) const {
    cli.addOptions({delay, noise, lastSegment, silentAfter, escOn, zeroOn, badCrc8, crc16Off});
}

bool SimBootSetup::apply(const QCommandLineParser &cli, SimBootloader &boot, SimBootFlash &flash,
                         QString &error) const {
    bool ok = true;
    // The first rejected value clears ok. Later calls then return 0 without parsing, so error
    // keeps the first reason.
    const auto number = [&](const QCommandLineOption &option, qint64 min, qint64 max) {
        const auto n = ok ? ToolArguments::WholeNumber(option.names().constFirst(), cli.value(option), min, max, error)
                          : std::nullopt;
        ok = n.has_value();
        return int(n.value_or(0));
    };
    boot.options.greetingDelayMs = number(delay, 0, 600000);
    boot.options.garbageBeforeReplies = number(noise, 0, 1 << 20);
    // The upper limit is the last index in segments, so the flash needs its segments before this
    // call.
    if (cli.isSet(lastSegment))
        flash.lastSegmentInUse = number(lastSegment, 0, flash.segments.size() - 1);
    if (cli.isSet(silentAfter))
        flash.faults.silentAfterFrames = number(silentAfter, 0, INT_MAX);
    if (!ok)
        return false;
    SimFlashFaults &f = flash.faults;
    if (cli.isSet(escOn) && !bootFaultOn(cli.value(escOn), f.escCode, f.escOn, f.escCount)) {
        error = QStringLiteral("--boot-esc wants code:k[:count], e.g. 93:2");
        return false;
    }
    if (cli.isSet(zeroOn) && !bootFaultOn(cli.value(zeroOn), f.zeroCode, f.zeroOn, f.zeroCount)) {
        error = QStringLiteral("--boot-zero wants code:k[:count], e.g. 90:1:6");
        return false;
    }
    f.badReplyCrc = cli.isSet(badCrc8);
    f.crcOffByOne = cli.isSet(crc16Off);
    return true;
}
