#pragma once

#include "link/DeviceState.h"

#include <QString>

// What the window shows of the session: the session keeps it, the window reads it.
struct ShownState {
    DeviceStateRecord DisplayedState; // the device items as currently shown
    bool ThirdOctaveMode = true;      // the spectrum mode of the last live reply
    QString DefaultUser;              // the user name new measurement information starts with
};
