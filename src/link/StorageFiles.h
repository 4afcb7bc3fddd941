#pragma once

#include "link/ResultBlock.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <vector>

// State bits of a stored measurement (StorageFileRecord::StorageFileFlags). The "esf" reply replaces the
// whole word with StatusEraseScheduled or StatusErased.
enum StorageFileFlag : int {
    StatusListInfo = 0x0001,     // listed by "gfi"
    StatusFileInfo = 0x0002,     // "gsfi" information stored
    StatusResult = 0x0004,       // result block decoded
    StatusDataComplete = 0x0008, // data downloaded completely
    StatusEraseMarked = 0x0010,
    StatusDownloadMarked = 0x0020,
    StatusEraseSent = 0x0100, // "esf" went out for the file
    StatusEraseScheduled = 0x0200,
    StatusErased = 0x0400,
    StatusComplete = 0x1000, // the measurement had ended when its information was taken
    StatusExported = 0x2000,
    StatusKeepMask = 0x0007, // what an unmark leaves: list, information and result
};

// One measurement stored in the device.
struct StorageFileRecord {
    int FileID = 0;                     // the file's number on the device
    qint32 MeasurementID = 0;           // orders the chain; part of the local file names
    qint32 FileSize = 0;                // bytes of recorded data
    qint32 StartTime = 0;               // DeviceTime seconds
    int LAEWeighting = 0;               // 1 = LAE over 8 hours, 0 = over 1 second (1/0, not -1)
    int ThirdOctaveSpectrum = 0;        // flag
    int ConfigurationFlag2 = 0;         // flag, stored only
    int AbsoluteStartTime = 0;          // flag: StartTime is a calendar time
    int SpectrumWeighting = 0;          // 1 A, 2 C, otherwise Z
    int HourSynchronisation = 0;        // flag
    std::array<int, 3> PeakThreshold{}; // dB, thresholds 1 to 3
    std::array<int, 3> LAFnPercent{};
    int StorageFileFlags = 0;
    int ResultAvailable = 0;  // flag
    int ResultCrcPresent = 0; // flag, set by the result decoder
    int ResultCrcValid = 0;   // flag, set by the result decoder
    MeasurementResultRecord ResultValues;
    std::array<int, 31> StorageIntervals{}; // per channel; 30 is the spectrum
    int PreviousIndex = 0;
    int NextIndex = 0;
    QString Operator;
    QString Description;
    QString Location;
    std::optional<double> CorrectedStartTime; // seconds since 2000-01-01; empty when none

    // What the export's data reader finds in the data file; nothing else writes them.
    DeviceTime DataEndTime;         // start to end of the recorded data, pauses included
    int DataEndTimeValid = 0;       // flag
    DeviceTime DataMeasurementTime; // pauses not counted
    int DataMeasurementTimeValid = 0;
    qint32 FirmwareWord = 0; // major << 16 | minor << 8 | build; 0 when not given
    qint32 PreamplifierSerial = 0;
    qint32 MicrophoneSerial = 0;
    int MicrophoneConnection = 0;       // 0 direct, 1 cable, 2 cable with weather protector, 3 generator
    float MicrophoneSensitivity = 0.0f; // mV/Pa
    qint32 InfoItem7 = 0;
    qint32 PreamplifierWarning = 0; // bit 0: a wrong preamplifier was attached
    int DataCrcPresent = 0;         // flag
    int DataCrcOk = 0;              // flag
    int StorageIntervalColumn = 0;  // 1 or 2: the storage interval table's column for the measurement
    int SmallestIntervalCode = 0;   // smallest storage interval code of 2 or more
};

// Entry 0 heads the chain and holds no file; entries 1 to n are the device's files.
using StorageFileList = std::vector<StorageFileRecord>;

// The running result ("gsfr") and data ("gsfd") transfers.
struct StorageTransferState {
    int ResultFileIndex = 0;
    qint32 ResultByteCount = 0;
    int ResultSequence = 0; // next sequence number expected; -1 after a failure
    int DataFileIndex = 0;
    qint32 DataByteCount = 0;
    int DataSequence = 0;
    QByteArray ResultBlockData = QByteArray(ResultBufferSize, '\0'); // the last byte stays 0
    QByteArray DownloadData;                                         // FileSize bytes of the file being downloaded
    // Counted for the jobs that wait on them: the meter's answers to "gsfd" (a transfer begun or refused), and its
    // refusals of "gsfr" (it holds no result to send).
    quint32 DataAnswers = 0;
    quint32 ResultRefusals = 0;

    // A job asks a file's data again while the answer is late, and the meter answers every ask with the whole
    // transfer; one transfer serves the round of asks made before it, the later ones are received and not kept. The
    // asks belong to the line, not to what is known of the meter: a reset keeps them, as their answers may still come.
    void DataAsked(int fileId);
    // A transfer of the file begins: true when a round of asks waits for it, false when an earlier transfer (or the
    // asker giving up) served every ask it may answer. Without asks noted, every transfer is kept.
    bool DataTransferWanted(int fileId);
    // The asker gave up on the file (on every file: the download was broken off): the answers still owed serve
    // nobody.
    void DataAsksGivenUp(int fileId);
    void DataAsksGivenUp();

private:
    std::map<int, int> m_dataAsksOpen;   // asks of the file's data not answered yet
    std::map<int, int> m_dataAsksServed; // of those, the ones an earlier transfer or a give-up served
};

// A file of the current list by what names it there.
struct KnownStorageFile {
    int FileID = 0;
    qint32 MeasurementID = 0;
};

// The stored-measurement lists and transfers of the device link.
struct StorageFileStore {
    StorageFileList StorageFiles = StorageFileList(1);         // replaced whole by a complete listing
    StorageFileList IncomingStorageFiles = StorageFileList(1); // the listing being received
    // Per entry of the listing being received, the file of the current list it is: what that file gains before the
    // listing ends (the user's marks, its information) is taken over then.
    std::vector<std::optional<KnownStorageFile>> IncomingKnownAs = std::vector<std::optional<KnownStorageFile>>(1);
    StorageTransferState Transfer;
    // A file's information is read by the firmware: one passed over, or not asked, while the firmware was not known
    // is asked again once it is.
    bool InformationAwaitsFirmware = false;

    // Both lists back to their head entry, nothing awaited (the connection resets).
    void Clear();
};

// The name the storage list, the messages and the reports give a stored measurement: "File" and its ID.
QString StoredMeasurementName(qint32 measurementID);

// Links entry n of the list into the chain, before the first entry whose MeasurementID is not smaller.
void ChainStorageFile(StorageFileList &list, int n);

// Appends one listed file to IncomingStorageFiles and chains it, and notes which file of the current list it is:
// with a measurement ID (the five-field line) the first entry with the same FileID and MeasurementID, without one
// the last entry with the same FileID (the listed MeasurementID is then the file number). flagDigit is the status
// field's configuration digit. Returns the new entry's index.
int AppendIncomingStorageFile(StorageFileStore &store, int fileID, std::optional<qint32> measurementID,
                              qint32 startTime, qint32 fileSize, int flagDigit);

// The listing is complete: StorageFiles takes IncomingStorageFiles over with its links, which is emptied
// to its head entry. A listed file that the current list holds keeps what it holds now (marks, information,
// result), with the listing's values over it: a mark set while the listing came in is not lost.
void CompleteStorageFileListing(StorageFileStore &store);

// Index of the last (or first) entry 1..n with this FileID; 0 when none.
int FindLastStorageFile(const StorageFileList &list, int fileID);
int FindFirstStorageFile(const StorageFileList &list, int fileID);

// Reorders StorageFiles along its chain and relinks the entries by position; entries no link reaches
// are dropped. A listing being received is left as it is.
void SortStorageFileList(StorageFileStore &store);

// The most bytes a data transfer may announce: the device's flash size when it is known, else 99 MiB,
// the most a "flash" reply can state.
qint64 MaximumDownloadSize(bool flashSizeKnown, qint32 deviceFlashSizeMiB);
