/*
 * Connects the simulated bootloader's flash to the command line. addTo() must run before the
 * parser does; attach() then builds the flash from the parsed options, and finish() takes that
 * same flash after the run. Failures come back as a null pointer or false, with the reason in
 * error.
 */
#include "meter-sim/SimFlashSetup.h"

#include "ToolArguments.h"
#include "meter-sim/SimBootFlash.h"

#include <climits>

#include <QCommandLineParser>

void SimFlashSetup::addTo(QCommandLineParser &cli) const {
    cli.addOptions({load, dump, silentReads});
}

std::unique_ptr<SimBootFlash> SimFlashSetup::attach(const QCommandLineParser &cli, SimBootloader &boot, int variant,
                                                    QString &error) const {
    auto flash = std::make_unique<SimBootFlash>(boot, variant, -1);
    // An old firmware in the segment that holds the firmware's start.
    const quint32 firmwareStart = variant == 2142 ? 0x1100 : variant <= 2143 ? 0x3100 : 0x8010000;
    // Picks the last segment starting at or below the firmware's start, which relies on segments
    // in ascending order.
    int first = 0;
    for (int s = 0; s < flash->segments.size(); ++s)
        if (firmwareStart >= flash->segments[s].start)
            first = s;
    flash->lastSegmentInUse = first;
    const auto &seg = flash->segments[first];
    // The pattern repeats every 64 bytes and stays within 0x80 to 0xBF, so no byte is 0xFF.
    for (quint32 i = 0; i < seg.size; ++i)
        flash->flash[qsizetype(seg.start - flash->flashStart + i)] = char(0xA5 ^ (i & 0x3F));
    const auto reads =
        ToolArguments::WholeNumber(silentReads.names().constFirst(), cli.value(silentReads), -1, INT_MAX, error);
    if (!reads)
        return nullptr;
    flash->faults.silentAfterReads = int(*reads);
    // The dump's place is seen to be a file's in a folder it may be written to now, not when the run ends.
    if (cli.isSet(dump) && !ToolArguments::FileToWrite(dump.names().constFirst(), cli.value(dump), error))
        return nullptr;
    // Loading comes after the fill, so that the old firmware pattern cannot overwrite what the
    // dump holds.
    if (cli.isSet(load) && !flash->load(cli.value(load), &error)) {
        error = QStringLiteral("--flash-load: ") + error;
        return nullptr;
    }
    return flash;
}

bool SimFlashSetup::finish(const QCommandLineParser &cli, const SimBootFlash &flash, QString &error) const {
    // Without the option there is nothing to write, which counts as success.
    if (!cli.isSet(dump) || flash.dump(cli.value(dump), &error))
        return true;
    error = QStringLiteral("--flash-dump: cannot write %1: %2").arg(cli.value(dump), error);
    return false;
}
