/*
 * Names the temporary files kept for each stored measurement and reads them back into the records
 * of a StorageFileList. Every such name holds a stem of device serial, measurement ID and start
 * time, which ties the data, result, log and information files of one measurement together and
 * lets a stem parsed from a file name lead to all of them. The three readers look for their file,
 * fill the record and set or clear its status flags; their exceptions end in a numbered log line,
 * not at the caller. Message boxes matter here: their event loop can replace the list, so a reader
 * checks the index again afterwards or shows no box while it holds a record.
 */
#include "link/LocalFiles.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "link/AppContext.h"
#include "platform/Ansi.h"
#include "records/ProgramName.h"
#include "records/cXMLMeasurementInfo.h"

#include <QFile>
#include <stdexcept>

namespace {

// These numbers reach the log through errorNumber and logFailure.
constexpr int ErrOverflow = 6;
constexpr int ErrSubscript = 9;
constexpr int ErrInputPastEnd = 62;
constexpr int ErrFileAccess = 75;
constexpr int ErrGeneric = 5;

// A run-time failure with the error number the log line names.
struct NumberedError : std::runtime_error {
    int number;
    explicit NumberedError(int n) : std::runtime_error("numbered error"), number(n) {}
};

// The exception's type decides the number: a NumberedError brings its own, a bad index gives 9, an
// overflow 6 and any other exception 5. NumberedError and std::overflow_error both derive from
// std::runtime_error, so a test for that base would have to come after them.
int errorNumber(const std::exception &e) {
    if (const auto *n = dynamic_cast<const NumberedError *>(&e))
        return n->number;
    if (dynamic_cast<const std::out_of_range *>(&e))
        return ErrSubscript;
    if (dynamic_cast<const std::overflow_error *>(&e))
        return ErrOverflow;
    return ErrGeneric;
}

// The readers call this from their catch blocks and then return false, so the log line is the only
// place where the cause can be told from a file that is simply absent.
void logFailure(const LocalFileContext &lf, const char *routine, const std::exception &e) {
    lf.ctx.WriteLog(LogTime() + QStringLiteral(": ") + QLatin1String(routine) + QStringLiteral(": ") +
                    QString::number(errorNumber(e)));
}

// Seconds from 2000-01-01 to 2100-01-01: a corrected start must lie in the years the exports can show.
constexpr double CorrectedStartLimit = 36525.0 * 86400.0;

// A damaged information file is kept aside (the user's texts may be in it) and the information asked
// from the meter again, which writes a new file.
void setDamagedInformationAside(const LocalFileContext &lf, StorageFileRecord &file, const QString &xmlPath) {
    // The flag is cleared even when the rename fails, so the record counts as lacking its
    // information either way. The log line says which of the two happened.
    const QString aside = SetDamagedFileAside(xmlPath);
    file.StorageFileFlags &= ~StatusFileInfo;
    lf.ctx.WriteLog(
        LogTime() + QStringLiteral(": GetAdditionalMeasurementInformation: damaged information file ") +
        (!aside.isEmpty() ? QStringLiteral("kept as ") + aside : QStringLiteral("could not be kept: ") + xmlPath));
}

// The negative test comes first, because the cast to size_t would turn -1 into a huge index. The
// exception is logged as error 9 by the readers.
const StorageFileRecord &recordAt(const StorageFileList &files, int index) {
    if (index < 0 || index >= int(files.size()))
        throw std::out_of_range("storage file index");
    return files[size_t(index)];
}

// All measurement file names are built here, so an invalid index throws before any path exists.
// Callers outside a try block must pass a valid index.
QString tmpPath(const LocalFileContext &lf, const StorageFileList &files, int index, const char *prefix,
                const char *extension) {
    return lf.ctx.AppDataFolder + QLatin1Char('/') + QLatin1String(prefix) +
           TmpFileNameStem(lf.DeviceSerialNumber, recordAt(files, index)) + QLatin1String(extension);
}

// Hexadecimal digit at a 1-based position; 0 when absent or not a digit.
int hexDigit(const QString &text, int position) {
    return int(LeadingHexValue(text.mid(position - 1, 1)));
}

// The number of up to two hexadecimal characters at a 1-based position.
int hexPair(const QString &text, int position) {
    // "1F" at the position gives 31.
    return int(LeadingHexValue(text.mid(position - 1, 2)));
}

// Sequential input items: separated by commas or line ends, strings in double quotes.
class SequentialInput {
public:
    // Works on the whole text at once. Each Next call moves m_pos behind the item and its one
    // delimiter, so AtEnd turns true directly after the last item.
    explicit SequentialInput(QString text) : m_text(std::move(text)) {}
    bool AtEnd() const { return m_pos >= m_text.size(); }

    // Returns one item. The text "Hall, north",5 yields first Hall, north and then 5, because a
    // comma inside quotes does not separate. Unquoted items are trimmed, quoted ones keep their
    // inner spaces, and two delimiters in a row give an empty item. Reading past the end throws
    // error 62.
    QString Next() {
        if (AtEnd())
            throw NumberedError(ErrInputPastEnd);
        while (m_pos < m_text.size() && (m_text[m_pos] == QLatin1Char(' ') || m_text[m_pos] == QLatin1Char('\t')))
            ++m_pos;
        QString item;
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('"')) {
            const qsizetype close = m_text.indexOf(QLatin1Char('"'), m_pos + 1);
            // Without a closing quote the item runs to the end of the text. With one, whatever
            // stands between the quote and the next delimiter is skipped.
            const qsizetype end = close < 0 ? m_text.size() : close;
            item = m_text.mid(m_pos + 1, end - m_pos - 1);
            m_pos = close < 0 ? m_text.size() : close + 1;
            while (m_pos < m_text.size() && !isDelimiter(m_text[m_pos]))
                ++m_pos;
        } else {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() && !isDelimiter(m_text[m_pos]))
                ++m_pos;
            item = m_text.mid(start, m_pos - start).trimmed();
        }
        skipDelimiter();
        return item;
    }

private:
    static bool isDelimiter(QChar c) {
        return c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    }
    void skipDelimiter() {
        if (m_pos >= m_text.size())
            return;
        // CR and LF together count as one delimiter; taken singly they would produce an empty item
        // after every line.
        if (m_text[m_pos] == QLatin1Char('\r')) {
            ++m_pos;
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('\n'))
                ++m_pos;
        } else {
            ++m_pos;
        }
    }

    QString m_text;
    qsizetype m_pos = 0;
};

} // namespace

// Replaces character by character, so the length stays the same: "A/B 1" becomes "A_B_1". Letters
// outside A to Z, such as umlauts, are replaced too. Different texts can end up equal, so the
// result alone does not identify a device.
QString SafeFileNamePart(const QString &text) {
    QString safe = text;
    for (QChar &c : safe) {
        const ushort u = c.unicode();
        const bool keep =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return safe;
}

// Serial 1234, ID 7 and start 500 give "1234_7_500". ParseTmpMeasurementInfoFileName relies on
// this order and on the underscores, so both must change together. If the record's ID or start
// time changes, its files are looked for under another name.
QString TmpFileNameStem(qint32 deviceSerialNumber, const StorageFileRecord &record) {
    return QString::number(deviceSerialNumber) + QLatin1Char('_') + QString::number(record.MeasurementID) +
           QLatin1Char('_') + QString::number(record.StartTime);
}

QString GetTmpMeasurementFileName(const LocalFileContext &lf, const StorageFileList &files, int index) {
    return tmpPath(lf, files, index, "tmpMeasurement_", ".dat");
}

QString GetTmpResultFileName(const LocalFileContext &lf, const StorageFileList &files, int index) {
    return tmpPath(lf, files, index, "tmpResult_", ".dat");
}

QString GetTmpMeasurementLogFileName(const LocalFileContext &lf, const StorageFileList &files, int index) {
    return tmpPath(lf, files, index, "tmpMeasurement_", ".log");
}

QString GetTmpMeasurementInfoFileName(const LocalFileContext &lf, const StorageFileList &files, int index) {
    return tmpPath(lf, files, index, "tmpMeasurementInfo_", ".dat");
}

QString GetTmpMeasurementInfoXMLFileName(const LocalFileContext &lf, const StorageFileList &files, int index) {
    return tmpPath(lf, files, index, "tmpMeasurementInfo_", ".xml");
}

// The suffix follows the complete final name, so an unfinished download is not found by a reader
// that looks for the finished file.
QString GetTmpPartialMeasurementFileName(const LocalFileContext &lf, const StorageFileList &files, int index) {
    return GetTmpMeasurementFileName(lf, files, index) + QLatin1String(PartialDownloadSuffix);
}

QString GetTmpPartialResultFileName(const LocalFileContext &lf, const StorageFileList &files, int index) {
    return GetTmpResultFileName(lf, files, index) + QLatin1String(PartialDownloadSuffix);
}

// The FTDI serial is text from the device and goes through SafeFileNamePart first; a slash in it
// would otherwise point into another folder.
QString GetConfigFileName(const LocalFileContext &lf) {
    return lf.ctx.AppDataFolder + QStringLiteral("/Config_") + SafeFileNamePart(lf.FtdiSerial) + QLatin1Char('_') +
           QString::number(lf.DeviceSerialNumber) + QStringLiteral(".xml");
}

QString GetConfigLogFileName(const LocalFileContext &lf) {
    return lf.ctx.AppDataFolder + QStringLiteral("/Config_") + SafeFileNamePart(lf.FtdiSerial) + QLatin1Char('_') +
           QString::number(lf.DeviceSerialNumber) + QStringLiteral(".log");
}

// The underscore behind the serial keeps device 12 from matching the files of device 123.
QString TmpMeasurementInfoSearchPattern(const LocalFileContext &lf) {
    return QStringLiteral("tmpMeasurementInfo_") + QString::number(lf.DeviceSerialNumber) + QStringLiteral("_*.xml");
}

// Takes "tmpMeasurementInfo_1234_7_500.xml" apart into ID 7 and stem "1234_7_500". The stem fits
// TmpMeasurementFiles as it is. Names of another form or with an ID outside 32 bits give nullopt.
std::optional<TmpFileNameParts> ParseTmpMeasurementInfoFileName(const QString &fileName) {
    static const QString prefix = QStringLiteral("tmpMeasurementInfo_");
    static const QString suffix = QStringLiteral(".xml");
    // The name ends at a zero character if it contains one, otherwise it is used whole.
    const QString name = fileName.left(fileName.indexOf(QChar(0)) < 0 ? fileName.size() : fileName.indexOf(QChar(0)));
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
        return std::nullopt;
    // The "_" behind the serial, then the one behind the measurement ID.
    const qsizetype p1 = name.indexOf(QLatin1Char('_'), prefix.size());
    if (p1 < 0)
        return std::nullopt;
    const qsizetype p2 = name.indexOf(QLatin1Char('_'), p1 + 1);
    if (p2 < 0)
        return std::nullopt;
    const double id = std::nearbyint(LeadingNumber(name.mid(p1 + 1, p2 - p1 - 1)));
    // Written as a negated range so that a value that is not a number fails as well. The check
    // must precede the cast, which is undefined for a double outside the range of qint32.
    if (!(id >= -2147483648.0 && id <= 2147483647.0))
        return std::nullopt;
    return TmpFileNameParts{qint32(id), name.mid(prefix.size(), name.size() - prefix.size() - suffix.size())};
}

// Builds from the stem alone the names that the functions above build from a record, and adds the
// partial and damaged variants. A new kind of temporary file must be listed here too, or
// DeleteTmpMeasurementFiles leaves it behind.
QStringList TmpMeasurementFiles(const QString &appDataFolder, const QString &stem) {
    const QString base = appDataFolder + QLatin1Char('/');
    const QString data = base + QStringLiteral("tmpMeasurement_") + stem + QStringLiteral(".dat");
    const QString result = base + QStringLiteral("tmpResult_") + stem + QStringLiteral(".dat");
    const QString infoXml = base + QStringLiteral("tmpMeasurementInfo_") + stem + QStringLiteral(".xml");
    return {data,
            result,
            base + QStringLiteral("tmpMeasurement_") + stem + QStringLiteral(".log"),
            base + QStringLiteral("tmpMeasurementInfo_") + stem + QStringLiteral(".dat"),
            infoXml,
            data + QLatin1String(PartialDownloadSuffix),
            result + QLatin1String(PartialDownloadSuffix),
            data + QLatin1String(DamagedSuffix),
            infoXml + QLatin1String(DamagedSuffix)};
}

// An older damaged copy is removed first, because QFile::rename does not overwrite an existing
// file. Only the latest copy is therefore kept. An empty result means that the rename failed.
QString SetDamagedFileAside(const QString &path) {
    const QString aside = path + QLatin1String(DamagedSuffix);
    QFile::remove(aside);
    return QFile::rename(path, aside) ? aside : QString();
}

void DeleteTmpMeasurementFiles(AppContext &ctx, const QString &stem) {
    for (const QString &path : TmpMeasurementFiles(ctx.AppDataFolder, stem))
        if (ctx.fileSystem.FileExists(path))
            ctx.fileSystem.DeleteFile(path);
}

// Fills a record from its information file and returns true only if every required item was there.
// A missing item does not stop the reading: the items present are stored anyway, and only the
// status flags and the result tell that the record is incomplete.
bool GetTmpMeasurementInformation(const LocalFileContext &lf, StorageFileList &files, int index) {
    try {
        const QString path = GetTmpMeasurementInfoXMLFileName(lf, files, index);
        if (!lf.ctx.fileSystem.FileExists(path))
            return false;
        cXMLMeasurementInfo info(lf.ctx.prompts);
        info.XMLFileName = path;
        info.LoadMeasurementInfo();
        // A damaged file's message box runs the event loop, and a reply may have replaced the list.
        if (index < 0 || size_t(index) >= files.size())
            return false;

        // The reference is taken only after the load and the index check, since one taken earlier
        // could point into a list that has been replaced.
        StorageFileRecord &file = files[size_t(index)];
        bool missing = false;
        int version = info.StorageFileInfoVersion();
        if (version == -1) {
            version = 0;
            missing = true;
        }
        // -1 stands for an absent item. The record then keeps its former value and the whole
        // result turns false.
        auto take = [&missing](qint32 value, qint32 &field) {
            if (value == -1)
                missing = true;
            else
                field = value;
        };
        take(info.MeasurementID(), file.MeasurementID);
        take(info.MeasurementStartTime(), file.StartTime);
        take(info.FileSize(), file.FileSize);
        // Three answers are possible: -1 is absent and leaves the flag alone, 1 sets it and
        // anything else clears it.
        if (const int complete = info.MeasurementComplete(); complete == -1)
            missing = true;
        else if (complete == 1)
            file.StorageFileFlags |= StatusComplete;
        else
            file.StorageFileFlags &= ~StatusComplete;
        if (const int result = info.ResultAvailable(); result == -1)
            missing = true;
        else
            file.ResultAvailable = result == 1 ? -1 : 0;

        const QString intervals = info.StorageIntervals();
        if (intervals.isEmpty()) {
            missing = true;
        } else {
            // Each hexadecimal digit is the interval of one channel. In version 3 the last digit
            // belongs to channel 30 whatever the length: of 12 digits, the first 11 go to channels
            // 0 to 10 and the twelfth to channel 30.
            const qsizetype spread = version == 3 ? intervals.size() - 1 : intervals.size();
            for (qsizetype j = 1; j <= spread; ++j) {
                // Channel 30 is the last one, so a 32nd digit to spread ends the reading with
                // error 9 in the log before anything is written past it.
                if (j - 1 > 30)
                    throw std::out_of_range("storage interval channel");
                file.StorageIntervals[size_t(j - 1)] = hexDigit(intervals, int(j));
            }
            if (version == 3)
                file.StorageIntervals[30] = hexDigit(intervals, int(intervals.size()));
        }

        const QString configuration = info.MeasurementConfiguration();
        if (configuration.isEmpty()) {
            missing = true;
        } else {
            // The second digit holds four flags. A 5 is 1 + 4, so LAEWeighting becomes 1 and
            // AbsoluteStartTime -1, while the other two become 0. Apart from LAEWeighting, true is
            // stored as -1.
            const int flags = hexDigit(configuration, 2);
            file.LAEWeighting = flags & 1;
            file.ConfigurationFlag2 = (flags & 2) ? -1 : 0;
            file.AbsoluteStartTime = (flags & 4) ? -1 : 0;
            file.HourSynchronisation = (flags & 8) ? -1 : 0;
            // The thresholds are three pairs at positions 3, 5 and 7. The percentages follow at 9,
            // 11 and 13, but only for firmware that sends them; otherwise LAFnPercent keeps its
            // values.
            for (int k = 0; k < 3; ++k)
                file.PeakThreshold[size_t(k)] = hexPair(configuration, 3 + 2 * k);
            if (InformationCarriesPercentages(lf.FirmwareVersion))
                for (int k = 0; k < 3; ++k)
                    file.LAFnPercent[size_t(k)] = hexPair(configuration, 9 + 2 * k);
        }

        const QString octave = info.OctaveConfiguration();
        // A first digit of F means that the octave text carries no setting of its own. The
        // spectrum type then comes from the lowest bit of the configuration's first digit, and the
        // weighting is 0. Otherwise both come from the octave text, with the weighting in the low
        // two bits of its second digit.
        if (hexDigit(octave, 1) == 15) {
            file.ThirdOctaveSpectrum = (hexDigit(configuration, 1) & 1) ? -1 : 0;
            file.SpectrumWeighting = 0;
        } else {
            file.ThirdOctaveSpectrum = (hexDigit(octave, 1) & 1) ? -1 : 0;
            file.SpectrumWeighting = hexDigit(octave, 2) & 3;
        }

        if (missing)
            return false;
        file.StorageFileFlags |= StatusListInfo | StatusFileInfo;
        return true;
    } catch (const std::exception &e) {
        logFailure(lf, "GetTmpMeasurementInformation", e);
        return false;
    }
}

// Loads the result file into the record and sets StatusResult only after the values were
// extracted. A missing file returns false without a log line; one that cannot be opened is logged
// as error 75.
bool GetTmpMeasurementResult(const LocalFileContext &lf, StorageFileList &files, int index) {
    try {
        const QString path = GetTmpResultFileName(lf, files, index);
        if (!lf.ctx.fileSystem.FileExists(path))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw NumberedError(ErrFileAccess);
        QByteArray buffer = file.read(ResultBufferSize);
        file.close();
        // A shorter file is filled up with zero bytes, so the extraction gets a buffer of the full
        // size. The read above is capped at that size, so the difference cannot be negative.
        buffer.append(QByteArray(ResultBufferSize - buffer.size(), '\0'));
        if (!ExtractResultValues(lf.ctx, files, index, buffer, lf.DeviceType))
            return false;
        files[size_t(index)].StorageFileFlags |= StatusResult;
        return true;
    } catch (const std::exception &e) {
        logFailure(lf, "GetTmpMeasurementResult", e);
        return false;
    }
}

// Fills in operator, location and description, from the XML file if it exists, else from the older
// .dat file, else with the default user name and empty texts. True means that a file was found,
// even a damaged XML file that was set aside; false means that there was none or that reading
// failed. The damaged flag separates these cases, so a caller that passes nullptr cannot tell them
// apart.
bool GetAdditionalMeasurementInformation(const LocalFileContext &lf, StorageFileList &files, int index, bool *damaged) {
    if (damaged)
        *damaged = false;
    try {
        const QString xmlPath = GetTmpMeasurementInfoXMLFileName(lf, files, index);
        // Indexing without a check is possible because building the path above has already thrown
        // for an invalid index.
        StorageFileRecord &file = files[size_t(index)];
        if (lf.ctx.fileSystem.FileExists(xmlPath)) {
            // No message box during the load: its event loop may replace the list under the caller.
            cXMLMeasurementInfo info;
            info.XMLFileName = xmlPath;
            info.ErrorMode = 1;
            info.OnError = [](int &) {};
            if (info.LoadMeasurementInfo() != 0) {
                setDamagedInformationAside(lf, file, xmlPath);
                if (damaged)
                    *damaged = true;
                // Told once the event loop has its turn: this may run inside the port's reader, and a box's loop
                // may replace the list under the caller.
                lf.ctx.TellUser(info.LoadErrorText(1));
                return true;
            }
            file.Operator = info.MeasurementOperator();
            file.Location = info.MeasurementLocation();
            // Line breaks become CR LF, the same form in which the .dat branch below joins its
            // lines.
            file.Description = info.MeasurementDescription().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            // An absent correction leaves CorrectedStartTime as it was, while one out of range
            // clears it. The limit is 3155760000 seconds, more than a qint32 can hold, hence the
            // double.
            if (const QString corrected = info.CorrectedMeasurementTime(); !corrected.isEmpty()) {
                const double seconds = LeadingNumber(corrected);
                if (seconds >= 0 && seconds < CorrectedStartLimit) {
                    file.CorrectedStartTime = seconds;
                } else {
                    // Beyond the years 2000 to 2099 no export could show it.
                    file.CorrectedStartTime.reset();
                    lf.ctx.WriteLog(LogTime() +
                                    QStringLiteral(": GetAdditionalMeasurementInformation: corrected start ") +
                                    corrected + QStringLiteral(" ignored: ") + xmlPath);
                }
            }
            return true;
        }
        const QString datPath = GetTmpMeasurementInfoFileName(lf, files, index);
        if (lf.ctx.fileSystem.FileExists(datPath)) {
            QFile dat(datPath);
            if (!dat.open(QIODevice::ReadOnly))
                throw NumberedError(ErrFileAccess);
            SequentialInput input(fromAnsi(dat.readAll()));
            dat.close();
            // The order in the file is fixed: operator, location, then the description, with each
            // further item added as another line. A file with fewer than three items throws error
            // 62, and the fields read up to then stay changed.
            file.Operator = input.Next();
            file.Location = input.Next();
            QString description = input.Next();
            while (!input.AtEnd())
                description += QStringLiteral("\r\n") + input.Next();
            file.Description = description;
            return true;
        }
        file.Operator = lf.DefaultUserName;
        file.Location.clear();
        file.Description.clear();
        return false;
    } catch (const std::exception &e) {
        logFailure(lf, "GetAdditionalMeasurementInformation", e);
        // A failure is reported as damaged too, so the caller can tell it from a measurement that
        // has no information file.
        if (damaged)
            *damaged = true;
        return false;
    }
}
