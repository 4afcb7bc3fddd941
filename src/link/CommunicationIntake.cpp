#include "link/CommunicationIntake.h"

#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"

CommunicationIntake::CommunicationIntake(ReceiveRing &ring, ReplyInterpreter &interpreter)
    : BinaryBlockPending(interpreter.records().BinaryBlockPending), m_ring(ring), m_interpreter(interpreter) {}

void CommunicationIntake::NewCommunicationData() {
    bool finished = m_ring.ReceiveLineCount == 0;
    while (!finished) {
        if (m_ring.ReceiveByteCount > m_ring.RequiredBytes) {
            BinaryBlockPending = m_interpreter.Interpreter(BinaryBlockPending) == 2;
            if (SafeDoEvents)
                SafeDoEvents();
        } else {
            finished = true;
        }
        if (m_ring.ReceiveLineCount == 0)
            finished = true;
    }
}
