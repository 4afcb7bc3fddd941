/*
 * Declares the bootloader's command line options as members, so that addTo registers and apply
 * reads the same objects. A SimBootSetup is made first and adds its options to the parser; after
 * parsing, it applies them to a bootloader and a flash that already exist.
 */
#pragma once

#include <QCommandLineOption>

class QCommandLineParser;
class SimBootFlash;
class SimBootloader;

// The bootloader's greeting delay, its reply noise, the last segment its 0x82 reply names and the faults
// of its transfer commands, from the command line.
struct SimBootSetup {
    // The default matches greetingDelayMs in SimBootOptions. apply accepts 0 to 600000, which is
    // ten minutes.
    QCommandLineOption delay{QStringLiteral("boot-delay"),
                             QStringLiteral("With --usb: milliseconds from the reset to the greeting."),
                             QStringLiteral("ms"), QStringLiteral("30")};
    QCommandLineOption noise{QStringLiteral("boot-garbage"),
                             QStringLiteral("With --usb: n noise bytes before each reply frame."), QStringLiteral("n"),
                             QStringLiteral("0")};
    // There is no default value here: without the option, apply leaves the flash's own
    // lastSegmentInUse as it is. A given number must lie between 0 and the last segment index.
    QCommandLineOption lastSegment{QStringLiteral("boot-last-segment"),
                                   QStringLiteral("With --usb: the last segment in use that 0x82 names (default: the "
                                                  "one holding the firmware's start)."),
                                   QStringLiteral("n")};
    QCommandLineOption silentAfter{QStringLiteral("boot-silent-after"),
                                   QStringLiteral("With --usb: no reply once n frames were taken."), QStringLiteral("n")};
    // With "93:2:3" the second, third and fourth frame with code 0x93 are meant.
    QCommandLineOption escOn{QStringLiteral("boot-esc"),
                             QStringLiteral("With --usb: an error frame for the k-th frame of the code (hex), and for "
                                            "the next count-1 ones."),
                             QStringLiteral("code:k[:count]")};
    QCommandLineOption zeroOn{QStringLiteral("boot-zero"),
                              QStringLiteral("With --usb: result 0 for the k-th frame of the code (hex), and for the "
                                             "next count-1 ones."),
                              QStringLiteral("code:k[:count]")};
    QCommandLineOption badCrc8{QStringLiteral("boot-bad-crc8"),
                               QStringLiteral("With --usb: every reply frame with a wrong CRC-8.")};
    QCommandLineOption crc16Off{QStringLiteral("boot-crc16-off"),
                                QStringLiteral("With --usb: the CRC check's reply one above the flash's CRC-16.")};

    // Has to come before parsing, since QCommandLineParser treats options it does not know as
    // errors.
    void addTo(QCommandLineParser &cli) const;
    // false and the reason for a value it cannot read.
    bool apply(const QCommandLineParser &cli, SimBootloader &boot, SimBootFlash &flash, QString &error) const;
};
