/*
 * Runs a simulated meter as a command-line program: options become settings of one SimMeter, which
 * then serves on a pseudo-terminal until SIGINT or SIGTERM. Arguments are checked before the
 * pseudo-terminal is opened, so a refused start has nothing to take back. With --usb, a bootloader
 * and its flash are built on the same SimMeter, and a USB tree is laid out around the
 * pseudo-terminal once its path is known. After the event loop returns, the port mapping and the
 * USB tree are taken away before the meter stops.
 */
#include "ToolArguments.h"
#include "meter-sim/SimBootFlash.h"
#include "meter-sim/SimBootSetup.h"
#include "meter-sim/SimBootloader.h"
#include "meter-sim/SimFlashSetup.h"
#include "meter-sim/SimMeter.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "meter-sim/SimUsb.h"
#include "platform/PortTable.h"
#include "platform/RegistryStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>

#include <climits>
#include <cmath>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Two connected sockets: onSignal writes to [1] and the event loop watches [0]. They are global
// because a signal handler is given no context of its own.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls are not allowed but write() is. One byte is enough to
// wake the event loop, which does the quitting; a failed write could not be handled here, so its
// result is dropped.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}
} // namespace

// Exit codes: 2 for a refused argument, 1 when the terminal, the USB tree or the flash's finish
// fails, otherwise what the event loop returns, which is 0 after a signal.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kerno-meter-sim"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("A simulated meter on a pseudo-terminal."));
    cli.addHelpOption();
    const QCommandLineOption com(QStringLiteral("com"), QStringLiteral("Add the port to the port table as COM <n>."),
                                 QStringLiteral("n"));
    const QCommandLineOption variant(QStringLiteral("variant"), QStringLiteral("Device type, 2141 to 2145."),
                                     QStringLiteral("type"), QStringLiteral("2141"));
    const QCommandLineOption firmware(QStringLiteral("firmware"), QStringLiteral("Firmware version, e.g. 2.30."),
                                      QStringLiteral("version"), QStringLiteral("1.44"));
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Device serial number."),
                                    QStringLiteral("n"), QStringLiteral("12345"));
    const QCommandLineOption chunks(QStringLiteral("chunks"), QStringLiteral("Send replies in chunks of 1 to n bytes."),
                                    QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption garbage(QStringLiteral("garbage"), QStringLiteral("Up to n noise bytes before each line."),
                                     QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption silence(QStringLiteral("silence-after"),
                                     QStringLiteral("Stop answering after n commands."), QStringLiteral("n"),
                                     QStringLiteral("-1"));
    const QCommandLineOption usb(QStringLiteral("usb"),
                                 QStringLiteral("Attach by USB: lay out sys/ and dev/ below DIR as the kernel would."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption makerIds(QStringLiteral("maker-ids"),
                                      QStringLiteral("With --usb: the maker's USB ids instead of the chip's."));
    const QCommandLineOption measuring(QStringLiteral("measuring"),
                                       QStringLiteral("Start in the measuring state and stream live values."));
    const QCommandLineOption pace(
        QStringLiteral("pace"),
        QStringLiteral(
            "Send at the line's byte rate, the time stretched by <scale> (1 as a meter, 0.1 ten times faster)."),
        QStringLiteral("scale"), QStringLiteral("0"));
    const QCommandLineOption withhold(QStringLiteral("withhold"),
                                      QStringLiteral("Carry out the command KW but send no reply (repeatable)."),
                                      QStringLiteral("KW"));
    const QCommandLineOption lose(
        QStringLiteral("lose"),
        QStringLiteral("Lose the first reply line of keyword KW on the link, or the first N with KW:N (repeatable)."),
        QStringLiteral("KW[:N]"));
    const QCommandLineOption late(
        QStringLiteral("late"),
        QStringLiteral("Answer the first command of keyword KW MS milliseconds late, or the first N with KW:MS:N; the "
                       "commands in between are answered at once (repeatable)."),
        QStringLiteral("KW:MS[:N]"));
    const QCommandLineOption large(QStringLiteral("large-measurement"),
                                   QStringLiteral("Store one more measurement of <bytes> bytes."),
                                   QStringLiteral("bytes"), QStringLiteral("0"));
    const QCommandLineOption bootVersion(QStringLiteral("boot-version"),
                                         QStringLiteral("With --usb: the bootloader's version text."),
                                         QStringLiteral("x.yy"), QStringLiteral("1.05"));
    const QCommandLineOption bootFault(
        QStringLiteral("boot-fault"),
        QStringLiteral("With --usb: name-case, label-case, third-line, no-greeting, wrong-reply or late-lf."),
        QStringLiteral("fault"));
    cli.addOptions({com, variant, firmware, serial, chunks, garbage, silence, usb, makerIds, measuring, pace, large,
                    bootVersion, bootFault, withhold, lose, late});
    // Both setups own option objects that are looked up again after parsing, flashSetup's even
    // after the event loop, so they live as long as main. Their options have to be added before
    // cli.parse, which fails on names it does not know.
    const SimFlashSetup flashSetup;
    flashSetup.addTo(cli);
    const SimBootSetup bootSetup;
    bootSetup.addTo(cli);

    QString error;
    // Holds error by reference and so prints the text set just before the call. It does not exit
    // itself: the caller must return its value.
    const auto refuse = [&error] {
        QTextStream(stderr) << "kerno-meter-sim: " << error << "\n";
        return 2;
    };
    // An option it does not know is a bad argument as any other (QCommandLineParser::process would end with 1).
    if (!cli.parse(app.arguments())) {
        error = cli.errorText();
        return refuse();
    }
    // showHelp ends the process and does not return. As it comes after the parse check, --help
    // beside an unknown option is refused with 2.
    if (cli.isSet(QStringLiteral("help")))
        cli.showHelp(0);
    if (!cli.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument ") + cli.positionalArguments().constFirst();
        return refuse();
    }
    bool ok = true;
    // Reads one whole number and keeps the first failure: once ok is false, later calls skip the
    // parsing, leave error alone and return 0. With --variant 9 --serial x, the message is about
    // the variant and the serial number is not looked at. The zeros are not used, because ok is
    // tested after the last call.
    const auto number = [&](const QCommandLineOption &option, qint64 min, qint64 max) {
        const auto n = ok ? ToolArguments::WholeNumber(option.names().constFirst(), cli.value(option), min, max, error)
                          : std::nullopt;
        ok = n.has_value();
        return n.value_or(0);
    };
    SimMeter sim;
    sim.device.variant = int(number(variant, 2141, 2145));
    // The upper limit 4294967295 does not fit an int, which is why number works in qint64 and the
    // cast here is to uint.
    sim.device.serialNumber = uint(number(serial, 0, 0xFFFFFFFF));
    sim.faults.chunkMax = int(number(chunks, 0, 1 << 20));
    sim.faults.garbageMax = int(number(garbage, 0, 1 << 20));
    sim.faults.silenceAfter = int(number(silence, -1, INT_MAX));
    const int largeBytes = int(number(large, 0, 1 << 30));
    // 0 stands for no mapping. It cannot be mistaken for a port, since a given --com 0 is below
    // the minimum of 1 and is refused.
    const int comNumber = cli.isSet(com) ? int(number(com, 1, 255)) : 0;
    if (!ok)
        return refuse();
    // The bootloader's options without the USB tree it lives in would be taken and do nothing.
    if (!cli.isSet(usb))
        for (const QCommandLineOption *option :
             {&makerIds, &bootVersion, &bootFault, &flashSetup.load, &flashSetup.dump, &flashSetup.silentReads,
              &bootSetup.delay, &bootSetup.noise, &bootSetup.lastSegment, &bootSetup.silentAfter, &bootSetup.escOn,
              &bootSetup.zeroOn, &bootSetup.badCrc8, &bootSetup.crc16Off})
            if (cli.isSet(*option)) {
                error = QStringLiteral("--%1 takes effect only with --usb").arg(option->names().constFirst());
                return refuse();
            }
    // As the meter's version line shows it after "V": a version with two decimals, and a build after a dash.
    sim.device.firmware = cli.value(firmware);
    // 2.30 and 2.30-C05 match; 2.3 and 12.30 do not. \z, unlike $, also turns down a trailing line
    // feed.
    if (!QRegularExpression(QStringLiteral("\\A[0-9]\\.[0-9]{2}(-[0-9A-Za-z]+)?\\z"))
             .match(sim.device.firmware)
             .hasMatch()) {
        error =
            QStringLiteral("--firmware takes a version such as 2.30 or 2.30-C05, not \"%1\"").arg(sim.device.firmware);
        return refuse();
    }
    static const QStringList bootFaults = {QStringLiteral("name-case"),   QStringLiteral("label-case"),
                                           QStringLiteral("third-line"),  QStringLiteral("no-greeting"),
                                           QStringLiteral("wrong-reply"), QStringLiteral("late-lf")};
    // Checked here because the later loop only compares names: a misspelt fault would match none
    // of them and silently do nothing.
    for (const QString &f : cli.values(bootFault))
        if (!bootFaults.contains(f)) {
            error = QStringLiteral("--boot-fault takes %1, not \"%2\"").arg(bootFaults.join(QStringLiteral(", ")), f);
            return refuse();
        }
    // As the bootloader's greeting shows it: a version with two decimals.
    if (!QRegularExpression(QStringLiteral("\\A[0-9]\\.[0-9]{2}\\z")).match(cli.value(bootVersion)).hasMatch()) {
        error = QStringLiteral("--boot-version takes a version such as 1.05, not \"%1\"").arg(cli.value(bootVersion));
        return refuse();
    }
    // Letters only, so a count as in gso:2, which --lose accepts, is refused by --withhold.
    static const QRegularExpression keywordForm(QStringLiteral("\\A[A-Za-z]+\\z"));
    for (const QString &kw : cli.values(withhold)) {
        if (!keywordForm.match(kw).hasMatch()) {
            error = QStringLiteral("--withhold takes a command's keyword, not \"%1\"").arg(kw);
            return refuse();
        }
        sim.faults.withheld << kw.toLower();
    }
    for (const QString &spec : cli.values(lose)) {
        bool countOk = true;
        // section takes everything after the first colon, so gso:2:3 yields "2:3" and gso: yields
        // an empty text; toInt fails on both and the option is refused. Without a colon countOk
        // stays true and the count is 1.
        const int count = spec.contains(u':') ? spec.section(u':', 1).toInt(&countOk) : 1;
        const QString keyword = spec.section(u':', 0, 0).toLower();
        if (keyword.isEmpty() || !countOk || count < 1) {
            error = QStringLiteral("--lose takes a keyword and a count of 1 or more, e.g. gso or gso:2, not \"%1\"")
                        .arg(spec);
            return refuse();
        }
        // Counts of a repeated keyword add up: --lose gso --lose GSO:2 loses 3 lines.
        sim.faults.lostLines[keyword] += count;
    }
    for (const QString &spec : cli.values(late)) {
        // value() returns an empty string for a part that is not there, so a bare gdi fails at
        // toInt instead of reading past the list. gdi:2500:2 gives 2500 ms and a count of 2; a
        // fourth part is refused.
        const QStringList parts = spec.split(u':');
        bool msOk = false, countOk = true;
        const int ms = parts.value(1).toInt(&msOk);
        const int count = parts.size() > 2 ? parts.value(2).toInt(&countOk) : 1;
        if (parts.size() > 3 || parts.value(0).isEmpty() || !msOk || ms < 1 || !countOk || count < 1) {
            error = QStringLiteral("--late takes a keyword, milliseconds and a count of 1 or more, e.g. gdi:2500 or "
                                   "gdi:2500:2, not \"%1\"")
                        .arg(spec);
            return refuse();
        }
        // Unlike --lose, a repeated keyword replaces the earlier entry: gdi:2500 followed by
        // gdi:100:3 leaves 100 ms for 3 commands.
        sim.faults.lateReplies[parts.value(0).toLower()] = {ms, count};
    }
    bool paceOk = false;
    sim.pace = cli.value(pace).toDouble(&paceOk);
    if (!paceOk || !std::isfinite(sim.pace) || sim.pace < 0) {
        error = QStringLiteral("--pace takes a finite scale of 0 or more, not \"%1\"").arg(cli.value(pace));
        return refuse();
    }
    if (cli.isSet(measuring))
        sim.device.state = 11;
    // Stored measurements for the list, information and transfer commands.
    SimStoredMeasurements::of(sim).addDemoMeasurements();
    if (largeBytes > 0)
        SimStoredMeasurements::of(sim).addLargeMeasurement(largeBytes);

    // The bootloader and its flash take their options before anything is made: a refused start leaves no USB tree,
    // port mapping or file behind. The bootloader learns its file of line operations once the tree is laid out.
    std::unique_ptr<SimBootloader> boot;
    // Declared after boot and sim, so it is destroyed first, then the bootloader it was attached
    // to, then the meter. Both pointers stay null without --usb, and the code below tests them for
    // that.
    std::unique_ptr<SimBootFlash> flash;
    if (cli.isSet(usb)) {
        // An early check only: the tree itself needs the pseudo-terminal's path and is made after
        // sim.start(), where attach can still fail.
        if (!SimUsbTree::MayLayOut(cli.value(usb), &error)) {
            error.prepend(QStringLiteral("--usb: "));
            return refuse();
        }
        boot = std::make_unique<SimBootloader>(sim, QString(), UpdaterConstants::Read());
        boot->options.version = cli.value(bootVersion);
        for (const QString &f : cli.values(bootFault)) {
            // |= lets repeated options combine. With plain assignment, --boot-fault name-case
            // --boot-fault third-line would clear the first flag again in the second pass.
            boot->options.nameLowerCase |= f == QLatin1String("name-case");
            boot->options.labelLowerCase |= f == QLatin1String("label-case");
            boot->options.thirdLine |= f == QLatin1String("third-line");
            boot->options.noGreeting |= f == QLatin1String("no-greeting");
            boot->options.wrongReply |= f == QLatin1String("wrong-reply");
            // A delay and not a flag, so it is assigned on a match only and otherwise keeps its
            // default.
            if (f == QLatin1String("late-lf"))
                boot->options.lateLfMs = 50;
        }
        flash = flashSetup.attach(cli, *boot, sim.device.variant, error);
        // The order matters: a null flash ends the test before *flash is dereferenced.
        if (!flash || !bootSetup.apply(cli, *boot, *flash, error))
            return refuse();
    }

    if (!sim.start()) {
        QTextStream(stderr) << "cannot open a pseudo-terminal\n";
        return 1;
    }
    SimUsbTree usbTree;
    // Has to follow sim.start(), as the device node links to slavePath(). detach is called
    // although attach failed, because part of the tree may already have been made.
    if (cli.isSet(usb) && !usbTree.attach(cli.value(usb), sim.device, sim.slavePath(), cli.isSet(makerIds), &error)) {
        QTextStream(stderr) << "kerno-meter-sim: --usb: cannot lay out the USB tree: " << error << "\n";
        usbTree.detach();
        sim.stop();
        return 1;
    }
    // Only a run that goes on puts its port into the user's settings; its end takes it out again.
    RegistryStore store;
    // The table works on store, which is declared first and therefore outlives it.
    PortTable table(store);
    if (comNumber > 0)
        table.setMapping(sim.slavePath(), comNumber);
    // boot exists only with --usb, and by now attach has succeeded. Before that usbFolder() is
    // empty, and the path would become /ftdi_lines in the file system's root.
    if (boot)
        boot->setLinesFile(usbTree.usbFolder() + QStringLiteral("/ftdi_lines"));
    QTextStream out(stdout);
    // The first line on stdout, flushed by endl so that a program reading through a pipe gets it
    // at once. The USB tree and the port mapping are in place by then.
    out << sim.slavePath() << Qt::endl;

    // The pair must exist before the handlers are installed, or onSignal would write to descriptor
    // -1. If it cannot be made, both signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        // Called from the event loop, where quit() is allowed. The byte is not read, since the
        // first activation already ends the loop.
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // Each line gets its own stream, flushed at once; out was flushed before, so the path stays
    // ahead of the commands.
    QObject::connect(&sim, &SimMeter::commandReceived, &app,
                     [](const QString &line) { QTextStream(stdout) << "> " << line << Qt::endl; });
    if (boot)
        QObject::connect(boot.get(), &SimBootloader::bootEvent, &app,
                         [](const QString &line) { QTextStream(stdout) << "boot: " << line << Qt::endl; });
    int rc = app.exec();
    // Runs after the loop has ended, when the meter no longer handles commands. A failure turns 0
    // into 1 but keeps another exit code, and the clean-up below still takes place.
    if (flash && !flashSetup.finish(cli, *flash, error)) {
        QTextStream(stderr) << "kerno-meter-sim: " << error << "\n";
        rc = rc ? rc : 1;
    }
    // Removes the mapping only while it is still the one made here: if the node was given COM 9
    // during a run with --com 7, the entry stays.
    if (comNumber > 0 && table.portForNode(sim.slavePath()) == comNumber)
        table.removeMapping(sim.slavePath());
    // The node goes before the pseudo-terminal it links to. This also runs without --usb, so
    // detach has to accept a tree that was never attached.
    usbTree.detach();
    sim.stop();
    return rc;
}
