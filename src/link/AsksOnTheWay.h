#pragma once

#include "link/SameMeter.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

struct DeviceStateRecord;

// What a query of the program reports and a command of the program changes, part by part.
enum AskedPart : int {
    PartDisplaySetup,     // "gdc"/"sdc"
    PartStorageSetup,     // "gsc"/"ssc"
    PartMeasurementSetup, // "gmc"/"smc", and "som" (the spectrum's display interval and weighting)
    PartPrintSetup,       // "gpc"/"spc"
    PartRestrictions,     // "gdr"/"sdr"
    PartStartupOptions,   // "geds"/"seds"
    PartOperatingState,   // "gds"/"swm"
    PartCalibration,      // "gcc n"/"scc n", one part per channel n = 0 to 5 from here
    AskedPartCount = PartCalibration + 6
};

// The asks of the program's queries on their way through the port, and whether a reply may be taken as the meter's
// report of its part. They belong to the port's byte stream, not to what is known of the meter: a reset of the device
// record keeps them, and another meter coming and going leaves the first meter's asks as they were.
//
// Replies carry no mark of their ask. The meter answers in turn, except that it may hold one reply and answer later
// asks first; so any ask whose reply has not come may still be answered, however late, while the meter that was asked
// is on the port: across a quiet link, a replug, another meter in between. A reply that answers an ask made before the
// program's last acknowledged command of its part tells of the meter before that command.
//
// The rule: an ask is fresh when it was made on this link after the write of the part's last acknowledged command;
// every other ask still open is old, and belongs to the meter it was made of (one made on this link before the meter
// told its number is this meter's; one of an earlier link made so may be any meter's). A reply counts against the
// oldest fresh ask; with none open it answers an old one of its meter, or none. It may be older than what is known
// while an old ask of its meter is open, or when it answers no fresh ask after a command of the part was acknowledged.
// Then it is taken only where it changes nothing: it repeats what is known (the last report taken of the meter, or the
// acknowledgement of its last command of the part; "som" and "swm" acknowledge a change whose report they do not
// carry), or it repeats the reply passed over just before it (of two replies in a row at most one is the held one).
// Otherwise it is passed over, logged so, and the part asked again at once: a change costs one round trip, and a change
// made on the meter's keys shows with the reply to that ask. Any other reply is taken. A reply that answers an old ask
// drops it; since the meter holds at most one reply, one old ask per meter stands for all, and beyond FreshAsksKept
// fresh asks (lost replies) the oldest count as old.
class AsksOnTheWay {
public:
    explicit AsksOnTheWay(const MeterRule &meters) : m_meters(&meters) {}

    // The part a query or command keyword (lower case) reports or changes; none for the calibration channels, whose
    // part is the channel their reply names, and for other keywords.
    static std::optional<AskedPart> PartOf(QStringView keyword);
    // The query that asks the part again.
    static QString Query(AskedPart part);

    // A command was written to the meter answering on the record's link: a query ("gmc", "gcc 2") is one more ask of
    // its part, a command of a part ("smc", "swm 11") a change of it.
    void Sent(QStringView command, const DeviceStateRecord &state);
    // A reply of the part was read on the record's link, `text` what follows its keyword; none when it cannot be read
    // now (a setup reply before the firmware): it answers its ask all the same and is not taken. A query's reply: true
    // when it is taken as the meter's report, false when it is passed over. A command's reply acknowledges it: true.
    bool Read(AskedPart part, bool query, std::optional<QStringView> text, const DeviceStateRecord &state);

    // Sends a query again, written to the port like any other command.
    std::function<void(const QString &command)> AskAgain = [](const QString &) {};
    // The program log.
    std::function<void(const QString &line)> WriteLog = [](const QString &) {};

private:
    // A lost reply leaves its ask open for good; beyond this many fresh asks the oldest count as old.
    static constexpr size_t FreshAsksKept = 32;

    struct Ask {
        quint32 link = 0;
        std::optional<MeterIdentity> meter; // none: asked before the meter told its number
        quint32 writes = 0;                 // the part's commands written before it
        bool old = false;                   // counted old whatever its link and writes
    };
    struct PassedOver {
        std::optional<MeterIdentity> meter;
        QString text;
    };
    struct Asks {
        std::deque<Ask> open;                 // oldest first
        quint32 writes = 0;                   // the part's commands written
        quint32 acknowledged = 0;             // the writes made up to the last acknowledged command
        std::optional<PassedOver> passedOver; // the reply passed over last, its confirmation on its way
    };
    struct Known {
        MeterIdentity meter;
        std::array<std::optional<QString>, AskedPartCount> text{};
        std::array<bool, AskedPartCount> changed{}; // a command of the part was acknowledged
    };

    bool fresh(const Ask &ask, const Asks &a, quint32 link) const;
    bool mayAnswer(const Ask &ask, const std::optional<MeterIdentity> &meter) const;
    bool sameMeter(const std::optional<MeterIdentity> &a, const std::optional<MeterIdentity> &b) const;
    // What is known of that meter; null for a meter not told yet.
    Known *known(const std::optional<MeterIdentity> &meter);
    void keepOneOldAskPerMeter(Asks &a, quint32 link);

    const MeterRule *m_meters;
    std::array<Asks, AskedPartCount> m_parts{};
    std::vector<Known> m_known; // the last report taken of each meter, by part
};
