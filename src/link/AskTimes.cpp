/*
 * Matches replies to asks first in, first out; callers supply the clock and have to report asks in
 * the order written.
 */
#include "link/AskTimes.h"

#include <algorithm>

void AskTimes::Written(quint64 number, qint64 nowMs) {
    m_open.push_back({number, nowMs});
}

std::optional<AskTimes::Ask> AskTimes::Answered(qint64 nowMs) {
    // An ask exactly 10000 ms old is still open; at 10001 it is dropped.
    while (!m_open.empty() && nowMs - m_open.front().writtenMs > LostAfterMs)
        m_open.pop_front();
    if (m_open.empty())
        return std::nullopt;
    const Ask ask = m_open.front();
    m_open.pop_front();
    m_recent.push_back(nowMs - ask.writtenMs);
    if (m_recent.size() > size_t(Recent))
        m_recent.pop_front();
    return ask;
}

void AskTimes::AnsweredBefore(quint64 number) {
    // The ask with this very number stays open.
    while (!m_open.empty() && m_open.front().number < number)
        m_open.pop_front();
}

qint64 AskTimes::ReplyMs() const {
    return m_recent.empty() ? 0 : *std::max_element(m_recent.begin(), m_recent.end());
}
