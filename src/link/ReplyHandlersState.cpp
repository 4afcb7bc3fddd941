#include "link/ReplyInterpreter.h"

// "gds": the state word.
void ReplyInterpreter::HandleDeviceState()
{
    if (ReadReplyLine() != 1)
        return;
}

// The configuration memory's state as the "rdc"/"wdc" confirmations report it.
void ReplyInterpreter::SetConfigurationFlashState(int value)
{
    m_r.DeviceState.ConfigurationFlashState.Store(qint16(value));
}
