#include "link/ReplyInterpreter.h"

// "mv": one set of live values.
void ReplyInterpreter::HandleLiveValues()
{
    if (ReadReplyLine() != 1)
        return;
}

// "od": octave or third-octave levels.
void ReplyInterpreter::HandleSpectrumLevels()
{
    if (ReadReplyLine() != 1)
        return;
}

// "rv": raw levels.
void ReplyInterpreter::HandleRawLevels()
{
    if (ReadReplyLine() != 1)
        return;
}

// "cv": three fields, nothing kept.
void ReplyInterpreter::HandleValueConfirmation()
{
    if (ReadReplyLine() != 1)
        return;
}

// "md": read and dropped; it does not count as a sign of life.
void ReplyInterpreter::HandleMeasurementDataConfirmation()
{
    ReadReplyLine();
}
