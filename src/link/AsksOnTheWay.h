#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <deque>
#include <functional>
#include <optional>

// What a query of the program reports and a command of the program changes, part by part.
enum AskedPart : int {
    PartDisplaySetup,     // "gdc"/"sdc"
    PartStorageSetup,     // "gsc"/"ssc"
    PartMeasurementSetup, // "gmc"/"smc", and "som" (the spectrum's display interval and weighting)
    PartPrintSetup,       // "gpc"/"spc"
    PartRestrictions,     // "gdr"/"sdr"
    PartStartupOptions,   // "geds"/"seds"
    PartCalibration,      // "gcc n"/"scc n", one part per channel n = 0 to 5 from here
    AskedPartCount = PartCalibration + 6
};

// The asks of the program's queries on their way through the port, and which of them a reply answers. They belong to
// the port's byte stream, not to what is known of the meter: a reset of the device record (a quiet link, the same
// meter plugged back) keeps them, as the meter may still answer them; only another meter on the port (its serial
// number says so) voids them.
//
// Replies carry no mark of their ask, but the meter answers one query's asks in turn: a reply answers the oldest ask
// open. One asked before the meter acknowledged the program's last command that changed the part tells of the meter
// before that command, whose acknowledgement is the newer report: it is passed over, logged as such and asked again
// at once. A lost reply would hold back every later reply of its part, so the order of the line tells the lost ones
// apart: a reply passed over while an ask after the acknowledgement was open may have answered that one, the older ask
// lost; the next reply taken answers an ask after those, so as many asks are dropped as replies were passed over so.
// Not for an ask of an earlier link (before a reset of the record): its reply may be held yet by a busy meter.
class AsksOnTheWay {
public:
    // The part a query or command keyword (lower case) reports or changes; none for the calibration channels, whose
    // part is the channel their reply names, and for other keywords.
    static std::optional<AskedPart> PartOf(QStringView keyword);
    // The query that asks the part again.
    static QString Query(AskedPart part);

    // A command was written to the meter on the link of that count (DeviceStateRecord::Connection): a query ("gmc",
    // "gcc 2") is one more ask of its part.
    void Sent(QStringView command, quint32 link);
    // A reply of the part was read on the link of that count, whatever it holds. A query's reply: true when it tells of
    // the meter as it is, false when it is passed over. A command's reply acknowledges it: the asks open until now tell
    // of the meter before it.
    bool Read(AskedPart part, bool query, quint32 link);
    // The meter on the port reported its serial number: another meter than the one asked answers none of the asks.
    void Meter(qint32 serialNumber);
    // The program gave the meter a new serial number: still the same meter.
    void Renamed(qint32 serialNumber);

    // Sends a query again, written to the port like any other command.
    std::function<void(const QString &command)> AskAgain = [](const QString &) {};
    // The program log.
    std::function<void(const QString &line)> WriteLog = [](const QString &) {};

private:
    struct Ask {
        quint32 link = 0;
        bool beforeWrite = false; // sent before the last acknowledged command of its part
    };
    struct Asks {
        std::deque<Ask> open; // oldest first
        // Replies passed over while asks after the write were open: each may have answered one of those.
        int unsure = 0;
    };
    std::array<Asks, AskedPartCount> m_parts{};
    std::optional<qint32> m_meter;
};
