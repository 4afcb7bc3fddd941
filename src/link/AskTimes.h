#pragma once

#include <QtGlobal>
#include <deque>
#include <optional>

// The asks of one keyword written to the meter, in order, and how long their replies take on this link. The meter
// answers one keyword's asks in turn, so a reply answers the oldest ask still open: a lost reply leaves its ask open
// and makes the later replies look older than they are, never newer, until an acknowledged command or the age of the
// ask says it is lost. A follow-up asks it whether a report was asked after its command, and when to look for one.
class AskTimes {
public:
    // An ask not answered after this long is lost; only a busy meter holds a reply for seconds.
    static constexpr qint64 LostAfterMs = 10000;
    // How many of the latest replies tell how long replies take.
    static constexpr int Recent = 4;

    struct Ask {
        quint64 number = 0; // the write's place among all the program's writes
        qint64 writtenMs = 0;
    };

    void Written(quint64 number, qint64 nowMs);
    // A reply was read: the ask it answers, none when no ask is open.
    std::optional<Ask> Answered(qint64 nowMs);
    // Every ask written before the write `number` is answered or lost: the meter has answered that write.
    void AnsweredBefore(quint64 number);
    // How long replies took lately, the longest of the latest; 0 before any came.
    qint64 ReplyMs() const;

private:
    std::deque<Ask> m_open;
    std::deque<qint64> m_recent;
};
