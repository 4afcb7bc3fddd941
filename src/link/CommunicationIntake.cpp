#include "link/CommunicationIntake.h"

#include "link/ReceiveRing.h"
#include "link/ReplyInterpreter.h"

CommunicationIntake::CommunicationIntake(ReceiveRing &ring, ReplyInterpreter &interpreter)
    : BinaryBlockPending(interpreter.records().BinaryBlockPending), m_ring(ring), m_interpreter(interpreter) {}

void CommunicationIntake::NewCommunicationData() {
    // No event loop runs in here: a click or a timer that opened a modal window in between two replies would
    // run it inside the reader, and nothing the meter sends would be read until it closed.
    while (m_ring.ReplyWaiting()) {
        BinaryBlockPending = m_interpreter.Interpreter(BinaryBlockPending) == 2;
        if (ReplyRead && ReplyRead())
            return;
    }
}
