#pragma once

#include <functional>

class ReceiveRing;
class ReplyInterpreter;

// The session's side of the receive event: runs the interpreter while a complete reply is buffered.
class CommunicationIntake {
public:
    CommunicationIntake(ReceiveRing &ring, ReplyInterpreter &interpreter);

    void NewCommunicationData();

    // True after the interpreter completed a block header; the next call reads the block. Kept with the
    // link records, so that the receive buffer's reset forgets it with the rest of a half-read block.
    bool &BinaryBlockPending;
    // Lets timers and input run between two replies (the window's SafeDoEvents); empty in tests.
    std::function<void()> SafeDoEvents;

private:
    ReceiveRing &m_ring;
    ReplyInterpreter &m_interpreter;
};
