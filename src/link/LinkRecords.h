#pragma once

#include "link/AsksOnTheWay.h"
#include "link/DeviceState.h"
#include "link/MeasurementHistory.h"
#include "link/MeasurementValues.h"
#include "link/SameMeter.h"
#include "link/StorageFiles.h"
#include "records/DeviceSetupRecord.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

// The syntax a reply field is expected to have; the handler presets it before parsing.
enum ReplyFieldType : int {
    FieldDecimal = 0,
    FieldHex = 1,
    FieldBinary = 2,
    FieldFraction = 3,
    FieldWord = 4,
    FieldBracketWord = 5,
    FieldSignedText = 6,
};

struct ReplyField {
    int FieldType = FieldDecimal;
    qint32 NumericValue = 0;
    int Unbracketed = -1;
    int DigitCount = 0;
    QString FieldText;
};

// Which stored-file transfer is running, so the keyword reader knows when to look for block headers.
enum BinaryTransferKinds : int { TransferNone = 0, TransferStorageFileData = 1, TransferStorageFileResult = 2 };

// The records the reply reader, the dispatcher and the reply handlers share.
struct LinkRecords {
    static constexpr int ReplyFieldCount = 34;  // indices 0 to 33; fields are numbered from 1
    static constexpr int BlockBufferSize = 262; // header 5 + up to 255 data bytes + checksum + CR

    // Reply reader
    quint8 LastReceivedChar = 0;
    QString ReplyLine;
    std::array<ReplyField, ReplyFieldCount> ReplyFields{};

    // Dispatcher
    QString ReplyKeyword;
    int ReplyKeywordLength = 0;
    int LinkAliveCounter = 0;

    // Binary blocks
    bool BinaryBlockPending = false; // a header was completed; the intake's next call reads the block
    int BinaryTransferKind = TransferNone;
    int BlockHeaderState = 0;
    std::array<quint8, BlockBufferSize> BlockBuffer{};
    int BlockBufferIndex = 0;

    // Which meter is which, with the serial numbers the program gave; it outlives the device record's resets.
    MeterRule Meters;
    // The port's asks on their way, which outlive the resets too; they ask Meters which meter is which.
    AsksOnTheWay Asks{Meters};
    // The reply just read was taken as the meter's report; false when it was passed over (it tells nothing now).
    bool ReplyTaken = true;

    // What the reply handlers store
    DeviceStateRecord DeviceState;
    StorageFileStore Storage; // StorageFiles, IncomingStorageFiles and the running transfers
    LiveValues Live;          // CurrentValues
    MeasurementHistory History;
    // The setup list's first entry, filled from the device's setup replies; owned by the setup module.
    DeviceSetupRecord *DeviceSetup = nullptr;
};
