#include "link/ReplyInterpreter.h"

// "gdc"/"sdc": the display mask.
void ReplyInterpreter::HandleDisplaySetup()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gmv"/"smv": the live-value mask, one number.
void ReplyInterpreter::HandleLiveValueMask()
{
    m_r.ReplyFields[1].FieldType = FieldHex;
    ParseNumbersFromBuffer();
}

// "gmc"/"smc": display intervals and options.
void ReplyInterpreter::HandleMeasurementSetup()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gpc"/"spc": print intervals.
void ReplyInterpreter::HandlePrintSetup()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gsc" (mode 0) / "ssc" (mode 1): storage intervals and options.
void ReplyInterpreter::HandleStorageSetup(int /*mode*/)
{
    if (ReadReplyLine() != 1)
        return;
}

// "som": the spectrum monitor output, one or two numbers.
void ReplyInterpreter::HandleMonitorOutput()
{
    ParseNumbersFromBuffer();
}
