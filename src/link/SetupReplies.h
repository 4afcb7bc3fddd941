#pragma once

#include "link/DeviceState.h"

// What the setup replies and commands carry, by variant and firmware: the reply handlers read the rows by these
// and the setup table sends them by these, so the two never count differently.

// The 2144's interval rows of its storage and display words: 23, 24 from firmware 2.20, 27 from 2.30.
int IntervalRows2144(int firmware);
// The rows of a storage word before the 2144's spectrum digit: the 2144's interval rows; on the other variants
// 15, 17 from firmware 1.20.
int StorageRowsOf(int type, int firmware);
// The rows of a print word: 24, 27 from firmware 2.30.
int PrintRowsOf(int firmware);
// Only the 2144 from firmware 2.20 prints, and takes "spc".
bool TakesPrintSetup(int type, int firmware);
// The setup replies (SetupReply bits) that make up a meter's own setup.
quint8 SetupRepliesOwed(int type, int firmware);
// The reply that carries the measurement synchronisation: "gmc"/"smc" on the 2144, "gsc"/"ssc" on the others
// (there from firmware 1.40, SynchronisationInStorage).
SetupReply SynchronisationReply(int type);
bool SynchronisationInStorage(int type, int firmware);
