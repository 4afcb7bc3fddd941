#include "link/ReplyInterpreter.h"

// Replies that only confirm a command; they keep the link watchdog alive.

void ReplyInterpreter::HandleConfigurationReset() {
    ReadReplyLine();
    const QString &line = m_r.ReplyLine;
    if (line.startsWith(QLatin1String(" ?")))
        m_r.LinkAliveCounter = 5;
    else if (line.startsWith(QLatin1String(" ok"))) {
        m_r.LinkAliveCounter = 5;
        SetConfigurationFlashState(0);
        m_main.LatestData(18);
    }
}

void ReplyInterpreter::HandleConfigurationWrite() {
    ReadReplyLine();
    const QString &line = m_r.ReplyLine;
    if (line.startsWith(QLatin1String(" ?")))
        m_r.LinkAliveCounter = 5;
    else if (line.startsWith(QLatin1String(" ok"))) {
        m_r.LinkAliveCounter = 5;
        SetConfigurationFlashState(3);
        m_main.LatestData(18);
    }
}

// "rst" comes alone: the keyword ends with the line's CR; a text after it is no reset reply.
void ReplyInterpreter::HandleResetReply() {
    if (ReadReplyLine() == 1 && m_r.ReplyLine.size() == 1)
        m_r.LinkAliveCounter = 5;
}

void ReplyInterpreter::HandleTransferStopConfirmation() {
    if (ReadReplyLine() == 1 && m_r.ReplyLine.startsWith(QLatin1String(" ok")))
        m_r.LinkAliveCounter = 5;
}

void ReplyInterpreter::HandleNumberlessConfirmation() {
    if (ParseNumbersFromBuffer() == 0)
        m_r.LinkAliveCounter = 5;
}

void ReplyInterpreter::HandleIdentificationLine() {
    ParseNumbersFromBuffer();
    m_r.LinkAliveCounter = 5;
}
