#pragma once

#include <functional>

class ReceiveRing;
class ReplyInterpreter;

// The session's side of the receive event: runs the interpreter while a complete reply is buffered.
class CommunicationIntake {
public:
    CommunicationIntake(ReceiveRing &ring, ReplyInterpreter &interpreter);

    // Interprets the buffered replies in order, until none is complete or ReplyRead ends the pass.
    void NewCommunicationData();

    // True after the interpreter completed a block header; the next call reads the block. Kept with the
    // link records, so that the receive buffer's reset forgets it with the rest of a half-read block.
    bool &BinaryBlockPending;
    // Asked after each reply read: true ends the pass there, so that the event loop gets its turn (a long
    // read, a reaction that must run outside the reader); the receive event then goes on with the rest.
    std::function<bool()> ReplyRead;

private:
    ReceiveRing &m_ring;
    ReplyInterpreter &m_interpreter;
};
