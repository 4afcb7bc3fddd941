/*
 * Loads a firmware archive for the updater as a state machine: LoadStep holds the position between
 * calls, and a call does one step and returns 0 until the job ends with 1 or 2. The order matters
 * because results travel through the shared FlashdockContext: the info block chooses the archive
 * reader, the device's memory map sizes the segment table and slots, and the extracted data are
 * prepared last. Failures take two ways: fail() parks the job in Failed for the next call, while a
 * negative step result ends it at once with only a log line.
 */
#include "updater/ArchiveLoader.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/RegionalSettings.h"
#include "platform/FileSystem.h"
#include "platform/Prompts.h"
#include "updater/AssetLoading.h"
#include "updater/DeviceDetection.h"
#include "updater/FirmwareInfo.h"
#include "updater/FlashdockContext.h"
#include "updater/JobSequencer.h"

#include <QDir>
#include <QFileInfo>

ArchiveLoader::ArchiveLoader(FlashdockContext &ctx, FtdiDriver &driver, JobSequencer &seq, LoaderView &view)
    : ShortDateFormat(RegionalSettings::System().ShortDateFormat), m_ctx(ctx), m_driver(driver), m_seq(seq),
      m_view(view) {}

void ArchiveLoader::log(const QString &text) {
    m_ctx.WriteLog(LogTime() + text);
}

void ArchiveLoader::message(const QString &text) {
    if (m_ctx.prompts)
        m_ctx.prompts->MsgBox(text, Prompts::vbOKOnly, QStringLiteral("Firmware Update"));
}

// Returns 0, not 2, so the caller goes on and the next call reaches the default branch of step(),
// which resets the pointer and reports 2. An empty text skips the message box or the log line.
int ArchiveLoader::fail(const QString &messageText, const QString &logText) {
    if (!messageText.isEmpty())
        message(messageText);
    if (!logText.isEmpty())
        log(logText);
    LoadStep = Failed;
    return 0;
}

// The first point decides, not the last: "fw.dat" gives "fw.info", but "fw.1.sfw" also gives
// "fw.info" because "1.s" follows the first point. "fw.sfw.bak" gives "fw.sfw", as a longer rest
// after "sfw" is cut off.
QString ArchiveLoader::InfoFileName(const QString &fileTitle) {
    const qsizetype point = fileTitle.indexOf(QLatin1Char('.'));
    if (point < 0)
        return fileTitle + QStringLiteral(".info");
    // Of a .sfw the archive itself, in the case it is written.
    if (fileTitle.mid(point + 1, 3).toLower() == QLatin1String("sfw") && fileTitle.size() == point + 4)
        return fileTitle;
    if (fileTitle.mid(point + 1, 3).toLower() == QLatin1String("sfw"))
        return fileTitle.left(point) + QStringLiteral(".sfw");
    return fileTitle.left(point) + QStringLiteral(".info");
}

// Counts from 1 January of the year, so values out of range move the date instead of failing:
// "20241301" becomes 1 January 2025 and "20240300" becomes 29 February 2024. The day is all text
// from position 6 on.
bool ArchiveLoader::ReleaseDate(const QString &text, QDate &date) {
    const auto number = [](const QString &t, int &v) {
        const QString s = t.trimmed();
        // Five digits at most, so toInt cannot overflow before the 32767 limit is tested. Blanks
        // around a part are accepted, a sign is not.
        if (s.isEmpty() || s.size() > 5)
            return false;
        for (QChar c : s)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        v = s.toInt();
        return v <= 32767;
    };
    int y = 0, m = 0, d = 0;
    if (!number(text.left(4), y) || !number(text.mid(4, 2), m) || !number(text.mid(6), d))
        return false;
    date = QDate(y, 1, 1).addMonths(m - 1).addDays(d - 1);
    return date.isValid();
}

// Does the file choice itself and leaves the later steps to step(). Both report a job-ending error
// as a negative code, which is turned into result 2 below, so the caller never sees a negative
// value.
int ArchiveLoader::LoadFirmwareFromFile(int argument) {
    const int result = [&] {
        if (LoadStep == ChooseFile) {
            // Only argument 1 asks the user; with other values FirmwareFilePath must already be
            // set.
            if (argument == 1) {
                QString chosen = m_seq.FirmwareFilePath;
                // A cancelled dialog and absent prompts end the same way: the negative code is
                // logged, the job returns 2 and the stored path stays as it was.
                if (!m_ctx.prompts ||
                    !m_ctx.prompts->ShowOpenFileDialog(
                        m_view.DialogWindow(), QString(), chosen, m_seq.FirmwareFolder,
                        QStringLiteral("Data Files (*.sfw)") + QChar(0) + QStringLiteral("*.sfw") + QChar(0) +
                            QStringLiteral("Data Files (*.dat)") + QChar(0) + QStringLiteral("*.dat") + QChar(0) +
                            QStringLiteral("All Files (*.*)") + QChar(0) + QStringLiteral("*.*") + QChar(0)))
                    return -CancelError;
                m_seq.FirmwareFilePath = chosen;
            }
            // A bare name from the command line has no folder part to cut off.
            if (QDir::isRelativePath(m_seq.FirmwareFilePath))
                m_seq.FirmwareFilePath = QFileInfo(m_seq.FirmwareFilePath).absoluteFilePath();
            m_seq.FirmwareFileTitle = FileTitle(m_seq.FirmwareFilePath);
            // The extra 1 drops the separator: "C:/fw/a.sfw" has 11 characters and its title 5,
            // which leaves "C:/fw". This needs a path with a folder part, hence the absolute path
            // above.
            m_seq.FirmwareFolder =
                m_seq.FirmwareFilePath.left(m_seq.FirmwareFilePath.size() - m_seq.FirmwareFileTitle.size() - 1);
            // Drops the segments of an earlier load, so that they are gone if this one stops
            // before the Device step builds the new table.
            m_ctx.SegmentTable.assign(1, SegmentEntry{});
            log(QStringLiteral(": Selected firmware file: ") + m_seq.FirmwareFileTitle);
            m_view.SetBusyPointer(true);
            LoadStep = InfoBlock;
            return 0;
        }
        return step();
    }();
    if (result < 0) {
        // What the Part leaves to the error handler: logged, no message, the job ends.
        log(QStringLiteral(": frmProgramKerno.LoadFirmwareFromFile.Error: %1").arg(-result));
        m_view.SetBusyPointer(false);
        LoadStep = ChooseFile;
        return 2;
    }
    return result;
}

// A step that succeeds sets LoadStep to its successor before it returns 0; one that forgot to
// would be repeated on the next call.
int ArchiveLoader::step() {
    const QString title = m_seq.FirmwareFileTitle;
    // Created anew on each call, so nothing kept in this object itself lasts to the next step.
    // What later steps need has to be in m_ctx or m_seq.
    FirmwareArchive archive(m_ctx.Archive, m_ctx.Constants, [this](const QString &l) { log(l); });
    switch (LoadStep) {
    case InfoBlock: {
        const QString infoName = InfoFileName(title);
        const QString infoPath = m_seq.FirmwareFolder + QLatin1Char('/') + infoName;
        if (QString why; !IsFileOrMissing(infoPath, &why))
            return fail(why, QStringLiteral(": ") + why);
        if (!ReadInfoFile(infoPath, m_ctx.Constants.InfoDigestPreset, m_ctx.FirmwareInfo))
            return fail(QStringLiteral("Bad file: ") + infoName,
                        QStringLiteral(": Error during reading info file: ") + title);
        if (m_ctx.FirmwareInfo.RequiredUpdaterNumber.toInt() > m_ctx.Version.Number())
            return fail(QStringLiteral("Firmware version not supported.\r\nPlease use an actual firmware updater!"),
                        QStringLiteral(": Error during reading info file: ") + title);
        QDate date;
        // Leaves as a negative code instead of through fail(), so the user gets no message box and
        // the job ends in this same call.
        if (!ReleaseDate(m_ctx.FirmwareInfo.ReleaseDate, date))
            return -TypeMismatch; // not numeric, an empty date included

        m_view.ShowFirmwareVersion(m_ctx.FirmwareInfo.SoftwareVersion);
        const QString dateText = FormatShortDate(date, ShortDateFormat);
        m_view.ShowReleaseDate(dateText);
        log(QStringLiteral(": Firmware version = ") + m_ctx.FirmwareInfo.SoftwareVersion);
        log(QStringLiteral(": Release Date = ") + dateText);
        // LoadAssets falls back to this format for image slots whose Format byte is 0 and starts
        // with it for the first slot.
        m_ctx.Archive.DefaultImageFormat = 3;
        LoadStep = ReadArchive;
        return 0;
    }
    case ReadArchive: {
        // A pipe or device at the archive's name would hold the window in its read.
        if (QString why; !IsFileOrMissing(m_seq.FirmwareFilePath, &why))
            return fail(why, QStringLiteral(": ") + why);
        // The version number from the info block picks the reader, not the file's extension.
        // Extraction repeats the same test and must stay in step with it: 199 is read as .dat, 200
        // as .sfw.
        const int r = m_ctx.FirmwareInfo.FileVersionNumber > 199 ? archive.LoadArchiveData_sfw(m_seq.FirmwareFilePath)
                                                                 : archive.LoadArchiveData_dat(m_seq.FirmwareFilePath);
        if (r != 0)
            return fail(QStringLiteral("Unexpected error during loading firmware information!"),
                        QStringLiteral(": Unexpected error during loading firmware information"));
        LoadStep = Digest;
        return 0;
    }
    case Digest:
        // The digest is checked before the device search, so a damaged archive stops the job
        // before the serial port is closed or a device is looked for.
        if (archive.VerifyArchiveMD5(m_ctx.FirmwareInfo.MD5, m_seq.ArchiveDigest) != 0)
            return fail(QStringLiteral("Error during loading firmware (wrong CRC)!"),
                        QStringLiteral(": Error during loading firmware (wrong CRC)"));
        LoadStep = Device;
        return 0;
    case Device: {
        // The serial link is released before the detection goes through the driver. The callback
        // is optional.
        if (CloseCOMPort)
            CloseCOMPort();
        quint32 id = 0;
        int n = 0;
        if (DeviceDetection::ParseDeviceID(m_ctx.FirmwareInfo.DeviceID, id))
            n = DeviceDetection::FindTargetDevice(m_driver, id, m_ctx.MakerVendorId, m_ctx.Target, m_ctx.MemoryMap);
        // Also reached when the DeviceID text cannot be parsed, since n then keeps its 0.
        if (n == 0)
            return fail(QStringLiteral("No supported device found"), QStringLiteral(": No supported device found"));
        if (n > 1)
            return fail(QStringLiteral("Please connect only one device for update"), QString());
        // The memory map is filled by FindTargetDevice just above; the segment table, the images
        // and the slot list all take their sizes from it, so they cannot be set up earlier.
        m_ctx.SegmentTable = FlashSegments::BuildSegmentTable(m_ctx.MemoryMap);
        m_ctx.Images.Create(m_ctx.MemoryMap);
        if (m_ctx.MemoryMap.ImageSlotCount != 0)
            m_ctx.Archive.SlotData = QList<QByteArray>(m_ctx.MemoryMap.ImageSlotCount);
        LoadStep = ComPort;
        return 0;
    }
    // Searches by the serial that the Device step stored in Target, and takes nothing but a result
    // of exactly 1.
    case ComPort:
        if (DeviceDetection::FindDeviceCOMPort(m_driver, m_ctx.Target.FTDISerial, m_ctx.MakerVendorId, m_ctx.Target) !=
            1)
            return fail(QStringLiteral("Unable to detect COM port!"), QStringLiteral(": Unable to detect COM port"));
        m_view.ShowDeviceInfo(m_ctx.Target.FriendlyName);
        LoadStep = Extraction;
        return 0;
    case Extraction: {
        const int r = m_ctx.FirmwareInfo.FileVersionNumber > 199
                          ? archive.ExtractArchiveData_sfw(m_ctx.MemoryMap.ImageSlotCount)
                          : archive.ExtractArchiveData_dat();
        if (r == 1)
            return fail(QStringLiteral("Data error during loading firmware!"),
                        QStringLiteral(": Data error during loading firmware"));
        if (r != 0)
            return fail(QStringLiteral("Unexpected error during loading firmware!"),
                        QStringLiteral(": Unexpected error during loading firmware"));
        LoadStep = FirmwareData;
        return 0;
    }
    case FirmwareData:
        if (!FlashSegments::PrepareFirmwareData(
                m_ctx.Archive.FirmwareSection, m_ctx.MemoryMap, m_ctx.SegmentTable,
                [this](const QString &l) { log(l); }, [this] { m_view.ProcessEvents(); }))
            return fail(QStringLiteral("Unexpected error during loading firmware!"),
                        QStringLiteral(": Unexpected error during loading firmware"));
        LoadStep = Assets;
        return 0;
    case Assets:
        if (!loadAssets())
            return fail(QStringLiteral("Unexpected error during loading pictures!"),
                        QStringLiteral(": Unexpected error during loading pictures"));
        // The upload is released only here, after all steps have passed. Uploading images also
        // needs a device with image slots and the development mode.
        m_view.EnableUploadFirmware();
        if (m_ctx.MemoryMap.ImageSlotCount != 0 && m_ctx.Settings.DevelopmentMode)
            m_view.EnableUploadImages();
        m_view.SetBusyPointer(false);
        // Back to the first step, so that the next job starts with a new file choice.
        LoadStep = ChooseFile;
        return 1;
    default:
        m_view.SetBusyPointer(false);
        LoadStep = ChooseFile;
        return 2;
    }
}

bool ArchiveLoader::loadAssets() {
    return AssetLoading::LoadAssets(
        m_ctx, [this](const QString &l) { log(l); }, [this] { m_view.ProcessEvents(); });
}
