#pragma once

#include "link/CommunicationIntake.h"
#include "link/ReplyInterpreter.h"

struct AppContext;
struct LinkRecords;
class ReceiveRing;
class Session;

// The receive chain as the program wires it to its session: the reply handlers announce to the session, whose
// receive event runs the intake, and the intake ends its pass where the session says, so that the event loop gets
// its turn during a long read. The session is given the intake.
struct ReceiveChain {
    ReceiveChain(AppContext &ctx, LinkRecords &records, ReceiveRing &ring, Session &session);

    ReplyInterpreter Interpreter;
    CommunicationIntake Intake;
};
