#pragma once

#include "meter-sim/SimConnectModel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One measurement stored in the simulated meter.
struct SimStoredFile {
    int fileId = 1;
    quint32 measurementId = 1;
    quint32 startTime = 0;
    QByteArray data;   // the recorded data, sent by "gsfd"
    QByteArray result; // the 256-byte result block, sent by "gsfr"; empty when none
};

// What the simulated meter is and holds.
struct SimDeviceModel {
    int variant = 2141;        // 2141 .. 2145
    QString firmware = "1.44"; // as the version line shows it after "V", e.g. "2.30-C05"
    quint32 serialNumber = 12345;
    QString hardwareRevision = "1.0";
    quint32 build = 1234;
    QString firmwareChecksum = "1A2B3C4D";
    QString epldVersion = "1.0";
    int flashMiB = 16;
    int state = 10;        // 10 stopped, 11 measuring, 12 paused; 15 print question, 23 calibration result, 25 error
    int marks = 0;         // markers set while measuring
    int recordedPolls = 0; // state polls while recording, by which the storage fills
    QList<SimStoredFile> files;
    SimConnectModel connect; // state word, supply, calibration and setup (SimConnect.cpp)
};

// Ways the simulated meter can misbehave.
struct SimFaults {
    int chunkMax = 0;          // > 0: output goes out in random chunks of 1 .. chunkMax bytes
    int garbageMax = 0;        // > 0: 1 .. garbageMax noise bytes (no letters, no CR) before each line
    int badChecksumBlock = -1; // block index within each transfer whose checksum is wrong
    int badSequenceBlock = -1; // block index within each transfer whose sequence number is wrong
    int silenceAfter = -1;     // >= 0: no replies after this many commands
    QStringList withheld{};    // commands (lower case) the meter carries out without replying
    // Reply lines lost on the link, by the line's keyword (lower case, the text before a blank or ':'): the
    // first n lines of each are dropped.
    QMap<QString, int> lostLines{};
    // Transfers (a begin line, its blocks and the end line) lost whole on the link, by the command's keyword: the
    // first n of each.
    QMap<QString, int> lostTransfers{};
    // Commands lost on the way to the meter, by keyword (lower case): the first n are never heard, so neither carried
    // out nor answered (SimMeter::commandsLost lists them).
    QMap<QString, int> lostCommands{};
    // The line carries nothing either way (a wiggled cable, a loaded adapter): what the program sends is lost as above,
    // and what the meter would say meanwhile too.
    bool lineQuiet = false;
    // Reply lines held on the link (a busy meter, a buffering adapter), by the line's keyword as lostLines: each tells
    // of the meter as it was when it answered, and goes out only when the test lets it (SimMeter::releaseHeldLines).
    QStringList heldLines{};
    // As heldLines, only the first n lines of each keyword: the later ones go out at once, past those held.
    QMap<QString, int> heldFirstLines{};
    QMap<QString, int> replyDelayMs{}; // commands (lower case) the meter carries out only after a while
    // > 0: every reply line goes out this long after the meter said it, in order, none lost (a slow link).
    int lineDelayMs = 0;
    // Commands (lower case) of which the first `count` are carried out and answered only after `ms`, the commands
    // that come meanwhile answered at once: a late reply, out of order.
    struct LateReply {
        int ms = 0;
        int count = 1;
    };
    QMap<QString, LateReply> lateReplies{};
    quint32 seed = 1;
};
