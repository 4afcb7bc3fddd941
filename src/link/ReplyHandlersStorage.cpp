#include "link/ReplyInterpreter.h"

// "gfi": one stored file per line, " ok" at the end of the listing.
void ReplyInterpreter::HandleStorageFileList()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gsfi": the information of one stored file.
void ReplyInterpreter::HandleStorageFileInformation()
{
    if (ReadReplyLine() != 1)
        return;
}

// "esf": the erase of a stored file.
void ReplyInterpreter::HandleEraseStorageFile()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gsfd <n> begin|end|err": the text lines around the data blocks. The blocks themselves go through
// GetStorageFileData(2); "begin" must set BinaryTransferKind, DataFileIndex, DownloadData (sized to the
// file), DataByteCount and DataSequence, and "end" clear BinaryTransferKind.
void ReplyInterpreter::GetStorageFileDataLine()
{
    if (ReadReplyLine() != 1)
        return;
}

// "gsfr <n> begin|end|err": as GetStorageFileDataLine for the result block (ResultBlockData, 256 bytes).
void ReplyInterpreter::GetStorageFileResultLine()
{
    if (ReadReplyLine() != 1)
        return;
}
