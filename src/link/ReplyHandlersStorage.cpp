#include "core/Log.h"
#include "core/NumberText.h"
#include "link/AppContext.h"
#include "link/LocalFiles.h"
#include "link/ReplyInterpreter.h"
#include "platform/FileSystem.h"
#include "records/cXMLMeasurementInfo.h"

#include <exception>
#include <optional>

namespace {

constexpr int ErrOutOfMemory = 7;
constexpr int ErrSubscript = 9;
constexpr int ErrFileAccess = 75;

// Older firmware cannot answer the session monitor's polls while it sends data.
constexpr int FirmwareWithPollsDuringTransfer = 112;

void presetFieldTypes(LinkRecords &r, std::initializer_list<int> types) {
    int n = 1;
    for (int t : types)
        r.ReplyFields[size_t(n++)].FieldType = t;
}

// One hexadecimal digit at a 1-based position; 0 when absent or not a digit.
int hexDigit(const QString &text, int position) {
    return int(LeadingHexValue(text.mid(position - 1, 1)));
}

int hexPair(const QString &text, int position) {
    return int(LeadingHexValue(text.mid(position - 1, 2)));
}

int flag(bool set) {
    return set ? -1 : 0;
}

// A file number as the device wrote it; nullopt for a number no file can have (beyond the integer range).
std::optional<int> fileNumber(const QString &text) {
    const double number = ReplyReader::Val(text);
    if (!(number >= -2147483648.0 && number <= 2147483647.0))
        return std::nullopt;
    return int(number);
}

LocalFileContext localFiles(AppContext &ctx, const LinkRecords &r, const LinkAnnouncements &main) {
    return LocalFileContext{ctx,
                            r.DeviceState.DeviceSerialNumber.Value,
                            QString(),
                            r.DeviceState.FirmwareVersion[0],
                            r.DeviceState.DeviceType,
                            main.DefaultUserName()};
}

// The whole buffer into the file, replacing it; a failed write leaves the old state and throws.
void writeWholeFile(const QString &path, const QByteArray &bytes) {
    if (!WriteFileAtomically(path, bytes))
        throw LinkRuntimeError{ErrFileAccess};
}

void deleteIfThere(AppContext &ctx, const QString &path) {
    if (ctx.fileSystem.FileExists(path))
        ctx.fileSystem.DeleteFile(path);
}

} // namespace

// "gfi": one stored file per line (file, measurement ID, start, size, status; older firmware without the
// measurement ID), " ok" at the end of the listing.
void ReplyInterpreter::HandleStorageFileList() {
    if (ReadReplyLine() != 1)
        return;
    presetFieldTypes(m_r, {FieldDecimal, FieldHex, FieldHex, FieldHex, FieldHex});
    const int n = ParseReplyFields();
    m_r.LinkAliveCounter = 5;
    const auto &f = m_r.ReplyFields;
    if (n == 5 || n == 4) {
        const int statusField = n;
        const int flagDigit = hexDigit(f[size_t(statusField)].FieldText, 2);
        if (n == 5)
            AppendIncomingStorageFile(m_r.Storage, f[1].NumericValue, f[2].NumericValue, f[3].NumericValue,
                                      f[4].NumericValue, flagDigit);
        else
            AppendIncomingStorageFile(m_r.Storage, f[1].NumericValue, std::nullopt, f[2].NumericValue,
                                      f[3].NumericValue, flagDigit);
        return;
    }
    if (m_r.ReplyLine.startsWith(QLatin1String(" ok"))) {
        CompleteStorageFileListing(m_r.Storage);
        m_r.DeviceState.FilesListed = StateTrue;
        ++m_r.DeviceState.ReportsRead[ReportFiles];
        m_main.LatestData(2);
    }
}

// "gsfi": the information of one stored file. The field count tells the information's version.
void ReplyInterpreter::HandleStorageFileInformation() {
    if (ReadReplyLine() != 1)
        return;
    presetFieldTypes(m_r, {FieldDecimal, FieldHex, FieldHex, FieldHex, FieldWord, FieldWord, FieldWord, FieldWord});
    const int n = ParseReplyFields();
    if (n < 6 || n > 8)
        return;
    m_r.LinkAliveCounter = 5;
    // The interval count and the percentages follow the firmware: without it nothing is read, and the information
    // is asked again once the firmware is known.
    if (m_r.DeviceState.FirmwareVersion.Received == StateFalse) {
        m_r.Storage.InformationAwaitsFirmware = true;
        return;
    }

    const int version = n - 5;
    const int firmware = m_r.DeviceState.FirmwareVersion[0];
    // Field numbers of the items; version 1 has no measurement ID and names the file by its number.
    const int idField = version == 1 ? 1 : 2;
    const int first = version == 1 ? 2 : 3;
    int lastInterval = 15;
    if (version == 3)
        lastInterval = firmware < 220 ? 23 : firmware < 230 ? 24 : 27;
    else if (version == 2 && firmware >= 120)
        lastInterval = 17;

    const auto &f = m_r.ReplyFields;
    const int index = FindLastStorageFile(m_r.Storage.StorageFiles, f[1].NumericValue);
    if (index == 0)
        return;
    StorageFileRecord &file = m_r.Storage.StorageFiles[size_t(index)];

    file.MeasurementID = f[size_t(idField)].NumericValue;
    file.StartTime = f[size_t(first)].NumericValue;
    file.FileSize = f[size_t(first + 1)].NumericValue;
    const QString resultText = f[size_t(first + 2)].FieldText;
    const QString intervals = f[size_t(first + 3)].FieldText;
    const QString configuration = f[size_t(first + 4)].FieldText;
    const QString octave = version == 3 ? f[8].FieldText : QString();
    file.ResultAvailable = flag(LeadingHexValue(resultText) > 0);

    for (int i = 0; i <= lastInterval; ++i)
        file.StorageIntervals[size_t(i)] = hexDigit(intervals, i + 1);
    if (version == 3)
        file.StorageIntervals[30] = hexDigit(intervals, lastInterval + 2);

    const int flags = hexDigit(configuration, 2);
    file.LAEWeighting = flags & 1;
    file.ConfigurationFlag2 = flag(flags & 2);
    file.AbsoluteStartTime = flag(flags & 4);
    file.HourSynchronisation = flag(flags & 8);
    for (int k = 0; k < 3; ++k)
        file.PeakThreshold[size_t(k)] = hexPair(configuration, 3 + 2 * k);
    if (InformationCarriesPercentages(firmware))
        for (int k = 0; k < 3; ++k)
            file.LAFnPercent[size_t(k)] = hexPair(configuration, 9 + 2 * k);

    if (version == 3) {
        if (hexDigit(octave, 1) == 15) {
            file.ThirdOctaveSpectrum = flag(hexDigit(configuration, 1) & 1);
            file.SpectrumWeighting = 0;
        } else {
            file.ThirdOctaveSpectrum = flag(hexDigit(octave, 1) & 1);
            file.SpectrumWeighting = hexDigit(octave, 2) & 3;
        }
    }

    // The information file keeps the user's additional information across new "gsfi" replies.
    const LocalFileContext lf = localFiles(m_ctx, m_r, m_main);
    cXMLMeasurementInfo info(m_ctx.prompts);
    info.XMLFileName = GetTmpMeasurementInfoXMLFileName(lf, m_r.Storage.StorageFiles, index);
    // Told once the reader has returned: a box in here would hold the link still.
    info.ErrorMode = 1;
    info.OnError = [this, &info](int &code) { m_ctx.TellUser(info.LoadErrorText(code)); };
    bool writeInfo = true;
    if (m_ctx.fileSystem.FileExists(info.XMLFileName)) {
        if (info.LoadMeasurementInfo() != 0) {
            // Writing over a damaged file would lose the user's texts in it: it is kept aside.
            const QString damaged = SetDamagedFileAside(info.XMLFileName);
            writeInfo = !damaged.isEmpty();
            m_ctx.WriteLog(LogTime() + QStringLiteral(": GetStorageFileInformation: damaged information file ") +
                           (writeInfo ? QStringLiteral("kept as ") + damaged
                                      : QStringLiteral("could not be kept: ") + info.XMLFileName));
        }
    } else {
        file.Operator = lf.DefaultUserName;
        info.setMeasurementOperator(lf.DefaultUserName);
        file.Description.clear();
        file.Location.clear();
    }
    info.setStorageFileInfoVersion(version);
    info.setMeasurementID(file.MeasurementID);
    info.setMeasurementStartTime(file.StartTime);
    info.setFileSize(file.FileSize);
    info.setResultAvailable(file.ResultAvailable);
    info.setStorageIntervals(intervals);
    info.setMeasurementConfiguration(configuration);
    info.setOctaveConfiguration(octave);

    const auto &state = m_r.DeviceState;
    const bool beingRecorded = MeasurementOpen(state.DeviceState.Value) && state.RecordingActive.Value != 0 &&
                               state.CurrentStorageFileNumber.Value == file.FileID;
    if (!beingRecorded)
        file.StorageFileFlags |= StatusComplete;
    info.setMeasurementComplete((file.StorageFileFlags & StatusComplete) ? 1 : 0);
    try {
        if (writeInfo)
            info.SaveMeasurementInfo();
    } catch (const std::exception &) {
        throw LinkRuntimeError{ErrFileAccess};
    }

    file.StorageFileFlags |= StatusListInfo | StatusFileInfo;
    m_main.LatestDataArgument(index);
    m_main.LatestData(8);
}

// "esf": the erase of a stored file was scheduled or done, or refused.
void ReplyInterpreter::HandleEraseStorageFile() {
    if (ReadReplyLine() != 1)
        return;
    presetFieldTypes(m_r, {FieldDecimal, FieldWord});
    const int n = ParseReplyFields();
    if (n == 1) {
        const QString code = m_r.ReplyLine.mid(1, 5);
        const int refusal = code == QLatin1String("err01") ? 1 : code == QLatin1String("err02") ? 2 : 0;
        if (refusal != 0) {
            m_main.LatestDataArgument(refusal);
            m_main.LatestError(12);
        }
        return;
    }
    if (n != 2)
        return;
    m_r.LinkAliveCounter = 5;
    const int index = FindFirstStorageFile(m_r.Storage.StorageFiles, m_r.ReplyFields[1].NumericValue);
    if (index == 0)
        return;
    const QString &word = m_r.ReplyFields[2].FieldText;
    int flags = 0;
    if (word.startsWith(QLatin1String("scheduled")))
        flags = StatusEraseScheduled;
    else if (word.startsWith(QLatin1String("done")))
        flags = StatusErased;
    else
        return;
    m_r.Storage.StorageFiles[size_t(index)].StorageFileFlags = flags;
    m_main.LatestDataArgument(index);
    m_main.LatestData(12);
}

// "gsfd <n> begin|end|err..": the text lines around the data blocks.
//
// Only a complete download is written under the data file's name. What a failed one received goes to the
// same name with ".part" appended, so no later step can take it for a whole measurement.
void ReplyInterpreter::GetStorageFileDataLine() {
    if (ReadReplyLine() != 1)
        return;
    presetFieldTypes(m_r, {FieldWord, FieldWord});
    const int n = ParseReplyFields();
    auto &t = m_r.Storage.Transfer;
    auto &files = m_r.Storage.StorageFiles;
    const bool oldFirmware = m_r.DeviceState.FirmwareVersion[0] < FirmwareWithPollsDuringTransfer;
    const QString &first = m_r.ReplyFields[1].FieldText;

    if (n == 1) {
        if (first.startsWith(QLatin1String("err"))) {
            ++t.DataAnswers;
            if (oldFirmware)
                m_main.SetTimer1Enabled(true);
            m_main.LatestError(10);
        }
        return;
    }
    if (n != 2)
        return;
    m_r.LinkAliveCounter = 5;
    const QString &word = m_r.ReplyFields[2].FieldText;
    const double number = ReplyReader::Val(first);
    const LocalFileContext lf = localFiles(m_ctx, m_r, m_main);
    auto running = [&]() { return t.DataFileIndex > 0 && t.DataFileIndex < int(files.size()); };
    auto writePartial = [&]() {
        if (running())
            writeWholeFile(GetTmpPartialMeasurementFileName(lf, files, t.DataFileIndex),
                           t.DownloadData.left(t.DataByteCount));
    };

    if (word == QLatin1String("begin")) {
        const std::optional<int> fileId = fileNumber(first);
        const int index = fileId ? FindLastStorageFile(files, *fileId) : 0;
        const auto &state = m_r.DeviceState;
        const qint64 bound = MaximumDownloadSize(state.DeviceFlashSize.Received != 0, state.DeviceFlashSize.Value);
        const qint64 size = index > 0 ? files[size_t(index)].FileSize : 0;
        if (index == 0 || size <= 0 || size > bound) {
            ++t.DataAnswers;
            // Nothing to receive into: the transfer ends here instead of waiting armed for its blocks.
            m_r.BinaryTransferKind = TransferNone;
            t.DataFileIndex = 0;
            t.DataByteCount = 0;
            t.DataSequence = -1;
            t.DownloadData.clear();
            m_ctx.WriteLog(LogTime() + QStringLiteral(": GetStorageFileData: ") +
                           QString::number(size > bound ? ErrOutOfMemory : ErrSubscript));
            m_main.LatestError(10);
            return;
        }
        // A transfer that answers an ask an earlier one served is read to keep the line in step (under no file
        // index), and touches neither the file nor its export.
        const bool kept = t.DataTransferWanted(*fileId);
        m_r.BinaryTransferKind = TransferStorageFileData;
        t.DataFileIndex = kept ? index : 0;
        t.DownloadData = QByteArray(qsizetype(size), '\0');
        t.DataByteCount = 0;
        t.DataSequence = 0;
        if (oldFirmware)
            m_main.SetTimer1Enabled(false);
        if (!kept) {
            m_ctx.WriteLog(LogTime() + QStringLiteral(": GetStorageFileData: file %1 sent again for an ask already "
                                                      "answered, not kept")
                                           .arg(*fileId));
            return;
        }
        ++t.DataAnswers;
        deleteIfThere(m_ctx, GetTmpMeasurementFileName(lf, files, index));
        deleteIfThere(m_ctx, GetTmpPartialMeasurementFileName(lf, files, index));
        m_main.LatestDataArgument(index);
        m_main.LatestDataArgument2(0.0);
        m_main.LatestData(11);
    } else if (word == QLatin1String("end")) {
        m_r.BinaryTransferKind = TransferNone;
        if (running() && number == files[size_t(t.DataFileIndex)].FileID) {
            StorageFileRecord &file = files[size_t(t.DataFileIndex)];
            const bool complete =
                t.DataSequence >= 0 && t.DataByteCount == file.FileSize && t.DownloadData.size() == file.FileSize;
            if (complete) {
                writeWholeFile(GetTmpMeasurementFileName(lf, files, t.DataFileIndex), t.DownloadData);
                file.StorageFileFlags |= StatusDataComplete;
                m_main.LatestDataArgument(t.DataFileIndex);
                m_main.LatestDataArgument2(100);
                m_main.LatestData(10);
            } else {
                if (m_ctx.DebugLevel > 1)
                    writePartial();
                m_main.LatestError(10);
            }
        }
        if (oldFirmware)
            m_main.SetTimer1Enabled(true);
    } else if (word.startsWith(QLatin1String("err"))) {
        // A transfer not kept that breaks off concerns nobody waiting.
        const bool kept = m_r.BinaryTransferKind != TransferStorageFileData || running();
        if (oldFirmware)
            m_main.SetTimer1Enabled(true);
        if (!kept)
            return;
        ++t.DataAnswers;
        writePartial();
        m_main.LatestError(10);
    }
}

// "gsfr <n> begin|end" around the result blocks, or "gsfr err..". A result that failed on the way is still
// decoded at "end", the decoder's own checks deciding for this run; but it is kept only under the result
// file's name with ".part" appended, so that a later run asks for it again.
void ReplyInterpreter::GetStorageFileResultLine() {
    if (ReadReplyLine() != 1)
        return;
    presetFieldTypes(m_r, {FieldWord, FieldWord});
    const int n = ParseReplyFields();
    auto &t = m_r.Storage.Transfer;
    auto &files = m_r.Storage.StorageFiles;
    const QString &first = m_r.ReplyFields[1].FieldText;
    const QString word = n == 2 ? m_r.ReplyFields[2].FieldText : QString();
    if (n == 2)
        m_r.LinkAliveCounter = 5;

    if (n == 2 && word == QLatin1String("begin")) {
        const std::optional<int> fileId = fileNumber(first);
        const int index = fileId ? FindLastStorageFile(files, *fileId) : 0;
        t.ResultBlockData = QByteArray(ResultBufferSize, '\0');
        t.ResultByteCount = 0;
        if (index == 0) {
            // Unknown file: nothing would take the blocks, so the transfer is not armed.
            m_r.BinaryTransferKind = TransferNone;
            t.ResultFileIndex = 0;
            t.ResultSequence = -1;
            m_ctx.WriteLog(LogTime() + QStringLiteral(": GetStorageFileResult: ") + QString::number(ErrSubscript));
            m_main.LatestError(9);
            return;
        }
        t.ResultFileIndex = index;
        t.ResultSequence = 0;
        m_r.BinaryTransferKind = TransferStorageFileResult;
        return;
    }
    if (n == 2 && word == QLatin1String("end")) {
        m_r.BinaryTransferKind = TransferNone;
        const int index = t.ResultFileIndex;
        if (index <= 0 || index >= int(files.size()) || ReplyReader::Val(first) != files[size_t(index)].FileID)
            return;
        files[size_t(index)].StorageFileFlags |= StatusResult;
        if (t.ResultBlockData.size() != ResultBufferSize)
            t.ResultBlockData.resize(ResultBufferSize, '\0');
        const LocalFileContext lf = localFiles(m_ctx, m_r, m_main);
        const QString complete = GetTmpResultFileName(lf, files, index);
        const QString partial = GetTmpPartialResultFileName(lf, files, index);
        if (t.ResultSequence >= 0) {
            writeWholeFile(complete, t.ResultBlockData);
            deleteIfThere(m_ctx, partial);
        } else {
            deleteIfThere(m_ctx, complete);
            writeWholeFile(partial, t.ResultBlockData);
        }
        if (ExtractResultValues(m_ctx, files, index, t.ResultBlockData, m_r.DeviceState.DeviceType)) {
            m_main.LatestDataArgument(index);
            m_main.LatestData(9);
        }
        return;
    }
    if ((n == 1 || n == 2) && first.startsWith(QLatin1String("err"))) {
        ++t.ResultRefusals;
        if (m_r.DeviceState.FirmwareVersion[0] < FirmwareWithPollsDuringTransfer)
            m_main.SetTimer1Enabled(true);
        m_main.LatestError(9);
    }
}
