/*
 * Answers the connect commands from the model in sim.device.connect. registerConnectCommands
 * installs the handlers once; they read variant, firmware and values when a command arrives, so a
 * value set with one command shows up in later replies. Setups travel as words with one
 * hexadecimal digit per value, whose length depends on variant and firmware. The functions that
 * write and those that take such a word must therefore agree on count and order.
 */
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimReplyWriter.h"

#include <cmath>

// What a meter answers during the program's connect sequence, per variant and firmware: the state word,
// supply and calibration, its measurement setup in the variant's own layout, and the setting commands,
// each echoed with the value the meter then holds.

namespace {

// "2.30-C05" is 230.
int firmwareOf(const SimMeter &sim)
{
    // Rounding matters: 2.30 times 100 is slightly below 230 in floating point, and cutting it off
    // would give 229 and the layout of an older firmware. Text that is no number gives 0.
    return int(std::lround(sim.device.firmware.section(u'-', 0, 0).toDouble() * 100));
}

QString hex(quint32 v)
{
    // There is no padding here; callers that need a fixed width add the zeros themselves.
    return QString::number(v, 16).toUpper();
}

QString digit(int code)
{
    // Keeps the lowest four bits, so that a value takes exactly one place in a word: 17 becomes
    // "1".
    return hex(quint32(code) & 0xF);
}

quint32 hexArg(const QStringList &args, int i, bool *ok = nullptr)
{
    // A missing or unreadable argument gives 0; ok tells the difference when it is passed.
    return args.value(i).toUInt(ok, 16);
}

// Positions count from 1, like the value numbers. In "A3" position 1 is 10 and position 2 is 3; a
// position behind the end gives 0, so a short word clears the remaining values.
int digitAt(const QString &word, int i)
{
    bool ok = false;
    const int v = word.mid(i - 1, 1).toInt(&ok, 16);
    return ok ? v : 0;
}

// The 2144 numbers more values with newer firmware; the others keep a fixed set.
int valuesOf2144(int firmware)
{
    return firmware >= 230 ? 27 : firmware >= 220 ? 24 : 23;
}

int storedValuesOfSmallVariants(int firmware)
{
    return firmware >= 120 ? 17 : 15;
}

// "gds": state (2), display value (1, 2 from 2.10), status, file (2), storage, auxiliary, the printer on the
// 2144 from 2.20, the alarm digit from 1.12.
QString stateWord(const SimMeter &sim)
{
    const SimConnectModel &c = sim.device.connect;
    const int fw = firmwareOf(sim);
    // The state is written in decimal, unlike the fields after it. A 2144 with 2.30 sends 11
    // digits in total, a 2145 with 1.40 sends 9.
    QString w = QString::number(sim.device.state).rightJustified(2, u'0');
    w += fw >= 210 ? hex(quint32(c.displayValue) & 0xFF).rightJustified(2, u'0') : digit(c.displayValue);
    w += digit(c.status) + hex(quint32(c.fileNumber) & 0xFF).rightJustified(2, u'0') + digit(c.storageState) +
         digit(c.auxiliary);
    if (sim.device.variant == 2144 && fw >= 220)
        w += digit(c.printer);
    if (fw >= 112)
        w += digit(c.alarm);
    return w;
}

// Puts the first entry in the highest byte: 70, 80, 90 gives 0x46505A. As hex does not pad, 1, 2,
// 3 is sent as "10203", which unpack still reads correctly.
quint32 packed(const std::array<int, 3> &bytes)
{
    return quint32(bytes[0] & 0xFF) << 16 | quint32(bytes[1] & 0xFF) << 8 | quint32(bytes[2] & 0xFF);
}

void unpack(quint32 v, std::array<int, 3> &bytes)
{
    bytes = {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
}

QString measurementSetup(const SimMeter &sim, const QString &keyword)
{
    const SimSetupModel &s = sim.device.connect.setup;
    // The weighting is decimal, the two packed triples are hexadecimal; takeMeasurementSetup reads
    // them the same way.
    const QString common =
        QStringLiteral(" %1 %2 %3").arg(s.laeWeighting).arg(hex(packed(s.thresholds)), hex(packed(s.percentiles)));
    switch (sim.device.variant) {
    case 2144: {
        const int c = valuesOf2144(firmwareOf(sim));
        QString word;
        for (int v = 1; v <= c; ++v)
            word += digit(s.display[size_t(v)]);
        // Index 28 is fixed in the model, but its place in the word follows the last value: digit
        // 24, 25 or 28, depending on the firmware.
        word += digit(s.display[28]);
        // The weighting sits above the lowest digit, which holds the third-octave flag: weighting
        // 2 with third octaves is sent as "21".
        const quint32 spectrum = quint32(s.spectrumDisplayWeight) * 16 + (s.thirdOctave ? 1 : 0);
        return keyword + u' ' + word + common + u' ' + hex(spectrum) + (s.synchronisation ? " 1" : " 0");
    }
    case 2145:
        return keyword + common + u' ' + hex(quint32(s.spectrumDisplayWeight));
    default:
        return keyword + common;
    }
}

// Reads the fields in the order measurementSetup writes them, with i moving on over those the
// variant has. Fields missing at the end become 0 instead of keeping their old value.
void takeMeasurementSetup(SimMeter &sim, const QStringList &args)
{
    SimSetupModel &s = sim.device.connect.setup;
    int i = 0;
    if (sim.device.variant == 2144) {
        const QString word = args.value(i++);
        const int c = valuesOf2144(firmwareOf(sim));
        for (int v = 1; v <= c; ++v)
            s.display[size_t(v)] = digitAt(word, v);
        s.display[28] = digitAt(word, c + 1);
    }
    s.laeWeighting = args.value(i++).toInt();
    unpack(hexArg(args, i++), s.thresholds);
    unpack(hexArg(args, i++), s.percentiles);
    if (sim.device.variant == 2144) {
        const quint32 spectrum = hexArg(args, i++);
        // A lowest digit other than 0 switches third octaves on, not just the 1 that is sent back.
        s.thirdOctave = spectrum % 16 > 0;
        s.spectrumDisplayWeight = int(spectrum / 16);
        s.synchronisation = hexArg(args, i++) > 0;
    } else if (sim.device.variant == 2145) {
        s.spectrumDisplayWeight = int(hexArg(args, i++));
    }
}

// "gsc"/"ssc": the storage intervals; the option field (the 2144's spectrum weighting, the others'
// synchronisation) came with 1.40 on "gsc" and 1.42 on "ssc".
QString storageSetup(const SimMeter &sim, const QString &keyword)
{
    const SimSetupModel &s = sim.device.connect.setup;
    const int fw = firmwareOf(sim);
    QString word;
    quint32 options;
    if (sim.device.variant == 2144) {
        const int c = valuesOf2144(fw);
        for (int v = 1; v <= c; ++v)
            word += digit(s.storage[size_t(v)]);
        // Index 30 follows directly behind the numbered values, as index 28 does in the
        // measurement setup.
        word += digit(s.storage[30]);
        options = quint32(s.spectrumStorageWeight);
    } else {
        for (int v = 1; v <= storedValuesOfSmallVariants(fw); ++v)
            word += digit(s.storage[size_t(v)]);
        options = s.synchronisation ? 1 : 0;
    }
    // The keyword decides as well: with firmware 1.41 "gsc" carries the option field, while the
    // echo of "ssc" does not.
    const bool withOptions = keyword == QLatin1String("gsc") ? fw >= 140 : fw >= 142;
    return keyword + u' ' + word + (withOptions ? u' ' + hex(options) : QString());
}

void takeStorageSetup(SimMeter &sim, const QStringList &args)
{
    SimSetupModel &s = sim.device.connect.setup;
    const int fw = firmwareOf(sim);
    const QString word = args.value(0);
    if (sim.device.variant == 2144) {
        const int c = valuesOf2144(fw);
        for (int v = 1; v <= c; ++v)
            s.storage[size_t(v)] = digitAt(word, v);
        s.storage[30] = digitAt(word, c + 1);
        // Without the option field the old weighting stays. The field is taken whatever the
        // firmware, and its lowest byte counts: "102" gives 2.
        if (args.size() > 1)
            s.spectrumStorageWeight = int(hexArg(args, 1) % 256);
    } else {
        for (int v = 1; v <= storedValuesOfSmallVariants(fw); ++v)
            s.storage[size_t(v)] = digitAt(word, v);
        if (args.size() > 1)
            s.synchronisation = hexArg(args, 1) % 256 != 0;
    }
}

QString printSetup(const SimMeter &sim, const QString &keyword)
{
    const SimSetupModel &s = sim.device.connect.setup;
    // "spc" uses the same limits when it takes the word, so both places have to change together.
    const int count = firmwareOf(sim) >= 230 ? 27 : 24;
    QString word;
    for (int v = 1; v <= count; ++v)
        word += digit(s.print[size_t(v)]);
    return keyword + u' ' + word;
}

using Reply = std::function<QString(const SimMeter &, const QString &)>;

// A value the meter reports with "g..." and takes with "s...", answering both with the value it holds.
void registerPair(SimMeter &sim, const QString &get, const QString &set, const Reply &reply,
                  const std::function<void(SimMeter &, const QStringList &)> &take)
{
    // The handlers keep their own copies of reply and take, since they run long after this
    // function has returned.
    sim.registerCommand(get,
                        [reply](SimMeter &s, const QString &kw, const QStringList &) { s.sendLine(reply(s, kw)); });
    sim.registerCommand(set, [reply, take](SimMeter &s, const QString &kw, const QStringList &args) {
        // A set command without arguments changes nothing and is answered with the present value.
        if (!args.isEmpty())
            take(s, args);
        s.sendLine(reply(s, kw));
    });
}

// A single hexadecimal value.
void registerIntHexPair(SimMeter &sim, const QString &get, const QString &set, int SimConnectModel::*field)
{
    registerPair(
        sim, get, set,
        [field](const SimMeter &s, const QString &kw) { return kw + u' ' + hex(quint32(s.device.connect.*field)); },
        [field](SimMeter &s, const QStringList &args) { s.device.connect.*field = int(hexArg(args, 0)); });
}

} // namespace

// Sends the lines in a fixed order. The numbers are decimal here, whereas the setup commands
// mainly use hexadecimal.
void sendSupplyInformation(SimMeter &sim)
{
    using SimReplyWriter::infoLine;
    const SimConnectModel &c = sim.device.connect;
    sim.sendLine(infoLine("sn-amp", c.amplifierSerial));
    sim.sendLine(infoLine("sn-mic", c.microphoneSerial));
    sim.sendLine(infoLine("v_batt", QString::number(c.batteryVoltage)));
    sim.sendLine(infoLine("v_cpu", QString::number(c.cpuVoltage)));
    sim.sendLine(infoLine("v_ana", QString::number(c.analogVoltage)));
    sim.sendLine(infoLine("supply", QString::number(c.supplyVoltage)));
    sim.sendLine(infoLine("temp", QString::number(c.temperature)));
    sim.sendLine(infoLine("cflash", QString::number(c.configurationFlash)));
}

// Installs the handlers on the given meter. They capture no meter but get it passed with the
// command, so they work on whichever one calls them.
void registerConnectCommands(SimMeter &sim)
{
    sim.registerCommand("gds", [](SimMeter &s, const QString &, const QStringList &) {
        s.sendLine(QStringLiteral("gds ") + stateWord(s));
    });
    // Commands answered by their keyword alone.
    for (const char *kw : {"gsi", "ldk"})
        sim.registerCommand(kw, [](SimMeter &s, const QString &k, const QStringList &) { s.sendLine(k); });
    sim.registerCommand("gso", [](SimMeter &s, const QString &kw, const QStringList &) {
        s.sendLine(kw + u' ' + QString::number(s.device.connect.softwareOptions));
    });
    sim.registerCommand("gbv", [](SimMeter &s, const QString &kw, const QStringList &) {
        s.sendLine(kw + u' ' + QString::number(s.device.connect.batteryVoltage));
    });
    // Stores the hexadecimal clock value and sends no line back.
    sim.registerCommand("sdt", [](SimMeter &s, const QString &, const QStringList &args) {
        s.device.connect.clock = hexArg(args, 0);
    });
    sim.registerCommand("gcc", [](SimMeter &s, const QString &kw, const QStringList &args) {
        bool ok = false;
        const int n = args.value(0).toInt(&ok);
        // Gain and offset exist for the indices 0 to 5. Checking first keeps the array access in
        // range; other arguments get no reply.
        if (!ok || n < 0 || n > 5)
            return;
        const SimConnectModel &c = s.device.connect;
        // Gain and offset are filled in by one arg call, so a percent sign in the first text is
        // not taken for a placeholder.
        s.sendLine(QStringLiteral("%1 %2 %3 %4").arg(kw).arg(n).arg(c.gain[size_t(n)], c.offset[size_t(n)]));
    });

    registerPair(
        sim, "gdc", "sdc",
        [](const SimMeter &s, const QString &kw) { return kw + u' ' + hex(s.device.connect.setup.displayMask); },
        [](SimMeter &s, const QStringList &args) { s.device.connect.setup.displayMask = hexArg(args, 0); });
    registerPair(
        sim, "gmv", "smv",
        [](const SimMeter &s, const QString &kw) { return kw + u' ' + hex(s.device.connect.setup.liveValueMask); },
        [](SimMeter &s, const QStringList &args) { s.device.connect.setup.liveValueMask = hexArg(args, 0); });
    registerPair(sim, "gsc", "ssc", storageSetup, takeStorageSetup);
    registerPair(sim, "gmc", "smc", measurementSetup, takeMeasurementSetup);
    // Only the 2144 prints.
    sim.registerCommand("gpc", [](SimMeter &s, const QString &kw, const QStringList &) {
        if (s.device.variant == 2144)
            s.sendLine(printSetup(s, kw));
    });
    sim.registerCommand("spc", [](SimMeter &s, const QString &kw, const QStringList &args) {
        if (s.device.variant != 2144)
            return;
        const int count = firmwareOf(s) >= 230 ? 27 : 24;
        // Unlike the pairs above, "spc" without arguments does take a value: digitAt then yields 0
        // for each position and the print setup is cleared.
        for (int v = 1; v <= count; ++v)
            s.device.connect.setup.print[size_t(v)] = digitAt(args.value(0), v);
        s.sendLine(printSetup(s, kw));
    });
    sim.registerCommand("som", [](SimMeter &s, const QString &kw, const QStringList &args) {
        SimSetupModel &setup = s.device.connect.setup;
        // Both numbers are decimal. The display weighting is the same field that "gmc" reports, so
        // "som 1 2" also changes the measurement setup.
        if (args.size() >= 2) {
            setup.spectrumMonitor = args[0].toInt();
            setup.spectrumDisplayWeight = args[1].toInt();
            s.sendLine(QStringLiteral("%1 %2 %3").arg(kw).arg(setup.spectrumMonitor).arg(setup.spectrumDisplayWeight));
        } else {
            // With fewer than two arguments the monitor is switched off and the display weighting
            // stays as it was.
            setup.spectrumMonitor = 0;
            s.sendLine(kw + QStringLiteral(" 0"));
        }
    });

    registerIntHexPair(sim, "gdr", "sdr", &SimConnectModel::restrictions);
    registerIntHexPair(sim, "geds", "seds", &SimConnectModel::startupOptions);
    registerIntHexPair(sim, "gmsi", "smsi", &SimConnectModel::signalInput);
    sim.registerCommand("scs", [](SimMeter &s, const QString &kw, const QStringList &args) {
        bool ok = false;
        const int speed = args.value(0).toInt(&ok);
        // A speed outside 0 to 2 is left unanswered and the old one stays.
        if (!ok || speed < 0 || speed > 2)
            return;
        s.device.connect.speed = speed;
        s.sendLine(kw + u' ' + QString::number(speed));
    });
}
