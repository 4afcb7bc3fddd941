/*
 * Pure lookups from variant and firmware to row counts and reply bits; firmware comes as one
 * number, 2.30 being 230, so each threshold is a plain comparison.
 */
#include "link/SetupReplies.h"

int IntervalRows2144(int firmware) {
    if (firmware >= 230)
        return 27;
    return firmware >= 220 ? 24 : 23;
}

int StorageRowsOf(int type, int firmware) {
    if (type == 2144)
        return IntervalRows2144(firmware);
    return firmware >= 120 ? 17 : 15;
}

int PrintRowsOf(int firmware) {
    return firmware >= 230 ? 27 : 24;
}

bool TakesPrintSetup(int type, int firmware) {
    return type == 2144 && firmware >= 220;
}

quint8 SetupRepliesOwed(int type, int firmware) {
    return SetupReplyDisplay | SetupReplyStorage | SetupReplyMeasurement |
           (TakesPrintSetup(type, firmware) ? quint8(SetupReplyPrint) : quint8(0));
}

SetupReply SynchronisationReply(int type) {
    return type == 2144 ? SetupReplyMeasurement : SetupReplyStorage;
}

// False for a 2144 at every firmware, because its synchronisation travels in the measurement
// reply.
bool SynchronisationInStorage(int type, int firmware) {
    return SynchronisationReply(type) == SetupReplyStorage && firmware >= 140;
}
