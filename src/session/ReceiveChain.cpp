/*
 * Joins interpreter, intake and session; each reply read is noted before the session decides
 * whether the pass ends.
 */
#include "session/ReceiveChain.h"

#include "session/Session.h"

ReceiveChain::ReceiveChain(AppContext &ctx, LinkRecords &records, ReceiveRing &ring, Session &session)
    : Interpreter(records, ring, session, ctx), Intake(ring, Interpreter) {
    Intake.ReplyRead = [&session] {
        session.NoteReplyRead();
        return session.ReplyReadEndsPass();
    };
    session.Intake = &Intake;
}
