/*
 * Turns one stored measurement into a Revisor archive: a work folder with an XML index and a
 * subfolder of binary value files, packed into the target and then deleted. The export fills the
 * index header, decides which values get a file, adds results and events, and then feeds all
 * records to RevisorDataFiles, which may add further index entries while it runs. The engine owns
 * the index, and the window can run its events during the long steps, so after each such pause the
 * code checks that the program still runs and, where needed, that the index is still its own.
 * Errors are thrown and meet in the handlers at the end, which log and show them and mark the
 * export as failed.
 */
#include "export/RevisorExport.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "export/DataExport.h"
#include "export/ExportView.h"
#include "export/RevisorArchive.h"
#include "export/RevisorDataFiles.h"
#include "export/cXMLMeasurementDescription.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "records/ProgramInfo.h"

#include <QDir>
#include <optional>

namespace {

// A packing that failed: logged with the archive writer's text in place of an error number.
struct RevisorPackingFailure {
    // Comes from RevisorArchive::Pack and takes the place of a numbered error in the log line.
    QString text;
};

const QString RevisorIndexFileName = QStringLiteral("ORMEL_Repository_Index.xml");

// "1:02:03.000", or with days "1.1:01:01.500".
QString revisorLengthText(const DeviceTime &t) {
    // With 90061 s and Fraction 128 the parts are 1 day, 1 hour, 1 minute, 1 second and 500 ms,
    // giving "1.1:01:01.500". Hours are not padded.
    const qint64 s = t.Seconds;
    // The largest fraction, 255, gives 996 ms, so the field stays at three digits and needs no
    // carry into the seconds.
    const QString ms = FormatScaled(qint64(t.Fraction) * 1000, 256, QStringLiteral("000"));
    const qint64 days = s / 86400;
    const QString mmss = QLatin1Char(':') + FormatScaled((s / 60) % 60, 1, QStringLiteral("00")) + QLatin1Char(':') +
                         FormatScaled(s % 60, 1, QStringLiteral("00")) + QLatin1Char('.') + ms;
    if (days < 1)
        return QString::number(s / 3600) + mmss;
    // The hour within the day: the minutes are reduced to one day first, since s / 3600 would
    // count the days a second time.
    return QString::number(days) + QLatin1Char('.') + QString::number(((s / 60) % 1440) / 60) + mmss;
}

// A duration in 1/256 s as "h:mm:ss.000".
QString revisorDurationText(qint32 t) {
    // 921600 ticks are an hour and 15360 a minute. 1000000 gives 1 hour, 5 minutes and 6 seconds,
    // "1:05:06.000"; the remaining quarter second is dropped, as the decimals are fixed text.
    return QString::number(t / 921600) + QLatin1Char(':') + FormatScaled((t / 15360) % 60, 1, QStringLiteral("00")) +
           QLatin1Char(':') + FormatScaled((t / 256) % 60, 1, QStringLiteral("00")) + QStringLiteral(".000");
}

// The result of a channel that has a Result entry; false for the others.
bool revisorResultValue(const MeasurementResultRecord &r, int channel, qint32 &value, bool &isTime) {
    // Channels 10 to 12 hold durations in 1/256 s, the others hundredths. For a channel without an
    // entry (3, 18, 28 and 29 within the caller's range) value is left untouched.
    isTime = false;
    switch (channel) {
    case 2:
        value = r.LAFmax;
        return true;
    case 4:
        value = r.LASmax;
        return true;
    case 5:
        value = r.LCpeak;
        return true;
    case 6:
        value = r.LAeq;
        return true;
    case 7:
        value = r.LAE;
        return true;
    case 8:
        value = r.LAFTeq;
        return true;
    case 9:
        value = r.LAFTeq_LAeq;
        return true;
    case 10:
        value = r.LCpeakAbove1;
        isTime = true;
        return true;
    case 11:
        value = r.LCpeakAbove2;
        isTime = true;
        return true;
    case 12:
        value = r.LCpeakAbove3;
        isTime = true;
        return true;
    case 13:
        value = r.LAFn1;
        return true;
    case 14:
        value = r.LAFn2;
        return true;
    case 15:
        value = r.LAFn3;
        return true;
    case 16:
        value = r.LAFmin;
        return true;
    case 17:
        value = r.LASmin;
        return true;
    case 19:
        value = r.LCFmax;
        return true;
    case 20:
        value = r.LCFmin;
        return true;
    case 21:
        value = r.LCeq;
        return true;
    case 22:
        value = r.LCeq_LAeq;
        return true;
    case 23:
        value = r.LAFT;
        return true;
    case 24:
        value = r.LAImax;
        return true;
    case 25:
        value = r.LAIeq;
        return true;
    case 26:
        value = r.LAIeq_LAeq;
        return true;
    case 27:
        value = r.LApeak;
        return true;
    default:
        return false;
    }
}

// Name and value of an event's index entry; an empty name adds none.
std::pair<QString, QString> revisorEventEntry(const MeasurementEvent &e, double startReference) {
    // The same bit that RevisorDataFiles::HandleEvent tests, so index entries and trace intervals
    // agree on what is switched on.
    const bool on = (e.EventValue & 1) != 0;
    const QString enabled = on ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
    switch (e.EventType) {
    case 0:
        return {QStringLiteral("Pause"), enabled};
    case 1:
        return {QStringLiteral("Back Erase"), FormatTimeStampText(startReference, e.EventEndTime)};
    case 2:
        return {QStringLiteral("Measurement Break"), QString()};
    case 3:
        return {QStringLiteral("Marker"), enabled};
    case 4:
        // For this type the value is a number that selects a message, not an on/off bit.
        switch (e.EventValue) {
        case 1:
            return {QStringLiteral("Information"), QStringLiteral("Device USB powered")};
        case 2:
            return {QStringLiteral("Information"), QStringLiteral("Device battery powered")};
        case 3:
            return {QStringLiteral("Information"), QStringLiteral("Battery low")};
        case 4:
            return {QStringLiteral("Information"), QStringLiteral("Battery empty")};
        case 5:
            return {QStringLiteral("Error"), QStringLiteral("Internal voltage error 5")};
        case 6:
            return {QStringLiteral("Error"), QStringLiteral("Internal voltage error 6")};
        default:
            // The empty name makes the caller skip the index entry; the event still goes on to
            // HandleEvent.
            return {};
        }
    default:
        return {};
    }
}

} // namespace

// Changes the caller's string in place and also returns it, so it can be used as a statement or
// inside an argument list. Every comma is replaced, so it suits plain numbers only.
QString ConvertDecimalComma(QString &text) {
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

// The usual entry, with the standard archive writer. The other overload takes the writer from
// outside, so a test can make the packing fail.
void ExportMeasurementDataToRevisor(DataExport &engine) {
    RevisorArchive archive;
    ExportMeasurementDataToRevisor(engine, archive);
}

// Failures are reported through ExportFailed, the log and a message, not through a return value.
// The export counts as a finished step either way.
void ExportMeasurementDataToRevisor(DataExport &engine, RevisorArchive &archive) {
    AppContext &ctx = engine.Context();
    const StorageFileRecord &rec = engine.ExportMeasurementRecord;
    const MeasurementData &data = engine.Measurement;
    const ExportValueTables &tables = engine.ValueTables;
    const ExportRevisorSettings &settings = engine.DataExportSettings.Revisor;
    const DeviceStateRecord &device = engine.ExportDevice();
    const QString decimalMark = ctx.Regional.DecimalSeparator;
    // Declared outside the try block, like the three below, so that the failure path can still
    // close the files and name the target.
    std::unique_ptr<RevisorDataFiles> files;
    // Not an owner. It is compared with the engine's pointer to tell whether the index there is
    // still the one made by this export.
    cXMLMeasurementDescription *ownIndex = nullptr;
    QString target;
    QString failure; // the file and the reason

    // The window runs its events here; a shutdown meanwhile ends the export, and so does a stopped
    // export that released the index.
    const auto yieldToWindow = [&](bool indexInUse) {
        SafeDoEvents(ctx);
        if (ctx.ApplicationState != 0)
            throw RunTimeError(32003, QStringLiteral("The program is shutting down"));
        // Events run by the window may have released or replaced the index, to which
        // RevisorDataFiles holds a reference. Throwing here stops the export before that reference
        // is used again. Steps without a live index pass false.
        if (indexInUse && engine.RepositoryIndex.get() != ownIndex)
            throw RunTimeError(91, QStringLiteral("The repository index was released"));
    };

    try {
        // 1. Folders.
        const QDateTime now = engine.Sidecar.Clock();
        // One time text serves four places: the work folder's name, the data folder's name, the
        // directory given in the index and the folder name handed to Pack. They must stay the
        // same, or the index would point to a folder that is not in the archive.
        const QString ts = now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
        target = engine.ExportTargetPath(settings.Path, engine.RevisorTargetName);
        // Checked before anything is created, so a target that cannot be written costs no work and
        // leaves no folder behind.
        if (QString why; !MayWriteFile(target, &why))
            throw FileError(75, why);
        // Checked again at each use: a folder removed meanwhile (by a clean-up of the temporary folders) is made
        // anew; one that someone else put in its place, or that others may reach, is left alone and another of
        // this user alone is taken, as the start takes one.
        if (QString why; !Folders::MakePrivateFolder(ctx.TempFolder, &why)) {
            const QString other = Folders::PrivateTempFolder();
            if (ctx.ApplicationState == 0)
                ctx.WriteLog(LogTime() + QStringLiteral(": ExportMeasurementDataToRevisor: temporary folder \"") +
                             ctx.TempFolder + QStringLiteral("\" cannot be used: ") + why +
                             (other.isEmpty() ? QStringLiteral("; no other could be made")
                                              : QStringLiteral("; \"%1\" is used instead").arg(other)));
            if (other.isEmpty())
                throw FileError(75, ctx.TempFolder + QStringLiteral(": the temporary folder cannot be used"));
            // Kept in the context, so later users of the temporary folder get the new one as well.
            ctx.TempFolder = other;
        }
        const QString workFolder = QDir(ctx.TempFolder).filePath(QStringLiteral("Export_") + ts);
        const QString dataFolder = workFolder + QLatin1Char('/') + ts;
        if (!ctx.fileSystem.CreateFolder(workFolder))
            throw FileError(75, workFolder + QStringLiteral(": the work folder cannot be created"));
        // The clean-up removes this folder only: never one put in its place, nor what a link there leads to.
        const FolderIdentity workIdentity = IdentifyFolder(workFolder);
        yieldToWindow(false);
        if (!ctx.fileSystem.CreateFolder(dataFolder))
            throw FileError(75, dataFolder + QStringLiteral(": the data folder cannot be created"));
        yieldToWindow(false);

        // 2. Index header.
        engine.RepositoryIndex = std::make_unique<cXMLMeasurementDescription>(ctx);
        // From here on the index belongs to the engine, and the value files and the steps below
        // work on it by reference.
        ownIndex = engine.RepositoryIndex.get();
        cXMLMeasurementDescription &index = *ownIndex;
        index.XMLFileName = workFolder + QLatin1Char('/') + RevisorIndexFileName;
        index.MeasurementName = engine.RevisorTargetName;
        index.MeasurementDirectory = ts;
        index.AnalyzerSoftware = QString::fromLatin1(ProgramInfo::Title);
        index.AnalyzerSoftwareVersion =
            ProgramInfo::VersionNumber() + QStringLiteral("  ") + QString::fromLatin1(ProgramInfo::Comments);
        index.AnalyzerSoftwareManufacturer = QString::fromLatin1(ProgramInfo::CompanyName);
        index.AnalyzerHardware = QStringLiteral("Kerno");
        index.AnalyzerHardwareSerialNumber = QString::number(device.DeviceSerialNumber.Value);
        index.AnalyzerHardwareManufacturer = QStringLiteral("ORMEL Feldtronik GmbH");
        index.AnalyzerHardwareVersion = device.HardwareRevision.Value;
        // The word carries the major number above bit 16 and the minor one in bits 8 to 15: 132352
        // gives "2.05". Without it the device's own number is used, in hundredths: 205 also gives
        // "2.05".
        if (rec.FirmwareWord != 0) {
            index.AnalyzerHardwareFirmware = QString::number(rec.FirmwareWord / 65536) + QLatin1Char('.') +
                                             FormatScaled((rec.FirmwareWord / 256) & 255, 1, QStringLiteral("00"));
        } else {
            const int version = device.FirmwareVersion[0];
            index.AnalyzerHardwareFirmware = QString::number(version / 100) + QLatin1Char('.') +
                                             FormatScaled(version % 100, 1, QStringLiteral("00"));
        }

        // 3. Start reference, in seconds since 2000-01-01 00:00:00.
        double startReference = 0;
        if (rec.CorrectedStartTime && *rec.CorrectedStartTime > 0) {
            startReference = *rec.CorrectedStartTime;
        } else if (rec.AbsoluteStartTime != 0) {
            startReference = rec.StartTime;
        } else {
            // Counted back from the time of the export, on the local calendar without time zones.
            static const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
            // The local date and time are labelled as UTC, so the difference to the base is plain
            // calendar arithmetic without a jump at a clock change.
            const QDateTime local(now.date(), now.time(), Qt::UTC);
            const qint32 d = rec.DataEndTimeValid != 0 ? rec.DataEndTime.Seconds : rec.ResultValues.Time.Seconds;
            // Assumes that the measurement ended at the moment of the export. An export at
            // 2000-01-02 00:00:10 of a measurement lasting 10 s gives 86410 - 10 = 86400.
            startReference = double(base.msecsTo(local)) / 1000.0 - d;
        }

        // 4. Measurement times.
        const bool hasResult = (rec.StorageFileFlags & StatusResult) != 0;
        // Bit 0 of the presence mask tells whether the result's time may be used.
        const bool resultTime = (quint32(rec.ResultValues.PresentMask) & 1u) != 0;
        if (rec.StorageFileFlags & StatusListInfo) {
            index.AnalyzerMeasurementFile = QString::number(rec.MeasurementID);
            index.MeasurementStart = FormatTimeStampText(startReference, DeviceTime{});
        }
        // The end of the data is preferred; the result's time stands in for it. With neither, the
        // index gets no end.
        std::optional<DeviceTime> endOffset;
        if (rec.DataEndTimeValid != 0)
            endOffset = rec.DataEndTime;
        else if (hasResult && resultTime)
            endOffset = rec.ResultValues.Time;
        if (endOffset)
            index.MeasurementEnd = FormatTimeStampText(startReference, *endOffset);
        // Once there is a result, only its own time counts: if that is absent the length stays
        // empty, even when the data carries a measurement time.
        std::optional<DeviceTime> length;
        if (hasResult) {
            if (resultTime)
                length = rec.ResultValues.Time;
        } else if (rec.DataMeasurementTimeValid != 0) {
            length = rec.DataMeasurementTime;
        }
        if (length)
            index.MeasurementLength = revisorLengthText(*length);
        index.MeasurementOperator = rec.Operator;
        index.MeasurementLocation = rec.Location;
        index.MeasurementDescription = rec.Description;

        // 5. Value names.
        std::array<QString, RevisorDataFiles::ValueCount> valueName = tables.FileValueNames;
        // Has to follow the same test as the shift by 4459 in RevisorDataFiles::HandleRecord, or
        // name and numbers would disagree.
        valueName[9] = rec.LAEWeighting == 1 ? QStringLiteral("LAE(8h)") : QStringLiteral("LAE(1s)");
        // The thresholds and percentages were set for this measurement, so the names are built
        // from its record: a threshold of 135 gives "LCpeak>135dB".
        for (int i = 0; i < 3; ++i) {
            valueName[size_t(12 + i)] = QStringLiteral("LCpeak>%1dB").arg(rec.PeakThreshold[size_t(i)]);
            valueName[size_t(15 + i)] = QStringLiteral("LAF%1").arg(rec.LAFnPercent[size_t(i)]);
        }
        if (data.ValueSourcePresent[30] != 0) {
            valueName[32] = QStringLiteral("LZeq");
            valueName[33] = QStringLiteral("LAeq");
            valueName[34] = QStringLiteral("LCeq");
        }

        // 6. Spectrum weighting: the stored table, and which spectra are converted from it.
        const ExportValueTables::BandTable &stored = tables.BandCorrectionTable(rec.SpectrumWeighting);
        // A weighting outside 0 to 2 gives 0, which matches none of the ids, so all three spectra
        // then count as post-processed.
        const int storedId = rec.SpectrumWeighting == 0   ? 32
                             : rec.SpectrumWeighting == 1 ? 33
                             : rec.SpectrumWeighting == 2 ? 34
                                                          : 0;
        std::array<bool, RevisorDataFiles::ValueCount> postProcessed{};
        for (int v = 32; v <= 34; ++v)
            postProcessed[size_t(v)] = v != storedId;
        const bool thirdOctave = rec.ThirdOctaveSpectrum == -1;

        // 7. Value files.
        files = std::make_unique<RevisorDataFiles>(data, rec, index, dataFolder, startReference);
        files->ValueName = valueName;
        files->PostProcessed = postProcessed;
        const int column = rec.StorageIntervalColumn == 0 ? 1 : rec.StorageIntervalColumn;
        // Samples per hour for an interval code. An absent row or a zero is thrown as an error,
        // since the callers divide by the result.
        const auto perHour = [&engine, column](int code) {
            const ChoiceTables::IntervalEntry *row = engine.StorageInterval(column, code);
            if (!row)
                throw RunTimeError(9, QStringLiteral("Subscript out of range"));
            if (row->PerHour == 0)
                throw RunTimeError(11, QStringLiteral("Division by zero"));
            return row->PerHour;
        };
        // The trace values 35 to 40 have no interval of their own and take over the code of the
        // last value handled before them, so the ascending order of the loop matters.
        int lastCode = 0;
        for (int v = 3; v <= 40; ++v) {
            const int s = tables.FileValueSource(v);
            // Values without a source, or whose source is absent from the data, get no file and
            // leave lastCode as it was.
            if (s < 0 || size_t(s) >= data.ValueSourcePresent.size() || data.ValueSourcePresent[size_t(s)] == 0)
                continue;
            int c = 0;
            bool makeFile = false;
            QString category;
            QString period;
            if (v <= 29) {
                c = s <= 30 ? rec.StorageIntervals[size_t(s)] : 0;
                // Code 1 refers to the smallest interval of the measurement and is replaced before
                // the range check and the table lookup.
                if (c == 1)
                    c = rec.SmallestIntervalCode;
                category = (v >= 12 && v <= 14) ? QStringLiteral("Kerno-Time") : QStringLiteral("Kerno-Level");
                makeFile = c >= 1 && c <= 14;
                if (makeFile) {
                    // An hour has 921600 ticks of 1/256 s: 3600 samples per hour give 256 ticks
                    // and a period of 1 s, 720 give 1280 ticks and 5 s.
                    const float q = 921600.0f / float(perHour(c));
                    period = FormatNumber(double(q / 256.0f), QStringLiteral("0.0000"), decimalMark);
                    // The number was formatted with the regional decimal mark, while the index
                    // uses a point.
                    ConvertDecimalComma(period);
                }
            } else if (v >= 32 && v <= 34) {
                c = rec.StorageIntervals[30];
                category = QStringLiteral("Octave");
                // Octave spectra are not converted to another weighting, so they get just the file
                // of the stored one; third-octave spectra can get all three.
                makeFile = c >= 1 && c <= 14 && (thirdOctave || v == storedId);
                if (makeFile) {
                    // Rounded to whole ticks because startSegment's start time is counted back by
                    // this number: 36000 samples per hour are 25.6 ticks and become 26. The period
                    // text is made from the same rounded number.
                    const qint32 ticks = qint32(RoundHalfEven(921600.0 / double(perHour(c))));
                    files->SpectrumTicksPerSample = ticks;
                    period = FormatScaled(ticks, 256, QStringLiteral("0.0000"), decimalMark);
                    ConvertDecimalComma(period);
                    if (thirdOctave) {
                        const ExportValueTables::BandTable &wanted = v == 32   ? tables.BandCorrectionZ
                                                                     : v == 33 ? tables.BandCorrectionA
                                                                               : tables.BandCorrectionC;
                        // The difference removes the stored weighting and adds the wanted one in a
                        // single step. With -1610 stored and 0 wanted the correction is 1610, so a
                        // band stored at 30.00 dB is written as 46.10 dB.
                        for (size_t b = 0; b < wanted.size(); ++b)
                            files->Corrections[size_t(v - 32)][b] = qint16(wanted[b] - stored[b]);
                    }
                }
            } else if (v >= 35) {
                c = lastCode;
                category = QStringLiteral("Trace");
                makeFile = c >= 1 && c <= 14;
            } else {
                continue;
            }
            // Also set when no file is made, so an unusable code here keeps the following trace
            // values from getting a file too.
            lastCode = c;
            if (!makeFile)
                continue;
            // Needed beyond this loop: each later segment of a spectrum is entered in the index
            // with this period.
            files->SamplePeriod[size_t(v)] = period;
            // Creation comes before the index entry, so a file that cannot be made throws and is
            // not listed.
            files->CreateValueFile(v);
            const QString fileName = RevisorDataFiles::ValueFileName(v, 1);
            if (category == QLatin1String("Octave")) {
                AddOctaveFileEntry(index, rec.ThirdOctaveSpectrum, valueName[size_t(v)], fileName, period, QString(),
                                   postProcessed[size_t(v)], qint16(v));
            } else {
                // LAFTeq stored every 5 s is the LAFT history.
                const QString name = v == 10 && c == 7 ? QStringLiteral("LAFT") : valueName[size_t(v)];
                index.AddFile(name, fileName, QStringLiteral("CH1"), category, period, QString(), qint16(v));
            }
        }

        // 8. Results.
        valueName[10] = QStringLiteral("LAFTeq");
        files->ValueName[10] = valueName[10];
        for (int c = 2; c <= 29; ++c) {
            qint32 value = 0;
            bool isTime = false;
            if (!(quint32(rec.ResultValues.PresentMask) & (1u << c)) ||
                !revisorResultValue(rec.ResultValues, c, value, isTime))
                continue;
            // Searches back from the channel to the first value id fed by it, because the names
            // are kept by value id. A channel that feeds no value has no name and is left out.
            int k = 1;
            while (k < RevisorDataFiles::ValueCount && tables.FileValueSource(k) != c)
                ++k;
            if (k >= RevisorDataFiles::ValueCount)
                continue;
            // Levels are hundredths of a dB: 6543 becomes "65.43" after the decimal mark is turned
            // into a point.
            QString text =
                isTime ? revisorDurationText(value) : FormatScaled(value, 100, QStringLiteral("0.00"), decimalMark);
            index.AddResult(valueName[size_t(k)], QStringLiteral("CH1"),
                            isTime ? QStringLiteral("Time") : QStringLiteral("Level"), ConvertDecimalComma(text));
        }

        // 9. Result spectrum, averaged over the whole measurement.
        if (const int r = files->WriteResultSpectrum()) {
            const DeviceTime d = rec.DataEndTimeValid != 0 ? rec.DataEndTime : rec.ResultValues.Time;
            // One period spans the whole measurement: 3600 s with Fraction 128 gives "3600.500".
            // The point is put in directly, so no conversion is needed.
            const QString period = QString::number(d.Seconds) + QLatin1Char('.') +
                                   FormatScaled(qint64(d.Fraction) * 1000, 256, QStringLiteral("000"));
            AddOctaveFileEntry(index, rec.ThirdOctaveSpectrum, valueName[size_t(r)],
                               RevisorDataFiles::ResultFileName(r), period, QString(), postProcessed[size_t(r)],
                               qint16(r + 32));
        }

        // 10. Events.
        if (data.MeasurementEventsRead) {
            // Events are counted from 1 and element 0 is skipped. The second condition stops the
            // loop at the end of the list if the count is larger than what it holds.
            for (qint32 i = 1; i <= data.MeasurementEventCount && size_t(i) < data.MeasurementEvents.size(); ++i) {
                const MeasurementEvent &e = data.MeasurementEvents[size_t(i)];
                const auto [name, value] = revisorEventEntry(e, startReference);
                if (!name.isEmpty())
                    index.AddEvent(name, value, FormatTimeStampText(startReference, e.EventTime));
                files->HandleEvent(e);
            }
        }

        // 11. Record pass.
        const size_t records = data.DataRecords.size();
        // Keeps an empty list from wrapping below zero; with a single record last is 0, and the
        // test below then avoids a division by zero.
        const size_t last = records > 0 ? records - 1 : 0;
        for (size_t g = 0; g < records; ++g) {
            files->HandleRecord(g);
            // Updating the display and running window events for each record would slow the pass.
            // With 41 records this happens at 0, 20 and 40, with progress 0, 0.5 and 1.
            if (g % 20 == 0) {
                if (last != 0) {
                    engine.UpdateExportProgress(float(g) / float(last));
                    engine.View().DisplayTempFileState(engine.ExportMeasurementIndex, 6);
                }
                yieldToWindow(true);
            }
        }
        // Comes after the last record, whose time ends the open intervals, and before the files
        // are closed.
        files->CloseIntervals();

        // 12. Closing the data files.
        files->CloseFiles([&yieldToWindow] { yieldToWindow(true); });

        // 13. Index.
        index.MeasurementSize = QString::number(files->ByteCount);
        files.reset();
        // The index must be on disk before the packing, which takes it from the work folder. It is
        // released afterwards, and ownIndex is cleared so that the failure path leaves the
        // engine's index alone.
        index.SaveMeasurementDescription();
        engine.RepositoryIndex.reset();
        ownIndex = nullptr;

        // 14. Packing; an older target stays until the new archive is complete.
        QString packingError;
        if (archive.Pack(workFolder, ts, target, packingError) != 0)
            throw RevisorPackingFailure{packingError};

        // 15. Clean-up.
        yieldToWindow(false);
        if (!ctx.fileSystem.DeleteFolder(workFolder, workIdentity))
            throw FileError(75, workFolder + QStringLiteral(": the work folder cannot be deleted"));

        // 16. Validity sidecar.
        if (settings.StoreValidInfo != 0) {
            engine.Sidecar.MeasurementEntry = engine.ExportMeasurementIndex;
            // A failed sidecar marks the export as failed but does not undo the archive, and the
            // export log line below is still written.
            if (!engine.Sidecar.WriteValidInfoFile(target))
                engine.ExportFailed = true;
            engine.ExportStepsDone += 1;
            engine.UpdateExportProgress(0);
        } else {
            // An older sidecar beside the target would describe the archive that has just been
            // replaced.
            engine.Sidecar.DeleteValidInfoFile(target);
        }

        // 17. Export log; 18. the step is done.
        engine.WriteExportLog(QStringLiteral(": Export ORMEL-Revisor done"));
        engine.ExportStepsDone += 1;
        return;
    } catch (const RevisorPackingFailure &packing) {
        // The packing text is given as error 75, like the other path errors here; the number stays
        // out of the log line.
        failure = engine.FailureText(target, RunTimeError(75, packing.text));
        // Once the program is shutting down nothing is logged or displayed; this test guards each
        // of those calls in the failure path.
        if (ctx.ApplicationState == 0)
            ctx.WriteLog(LogTime() + QStringLiteral(": ExportMeasurementDataToRevisor: ") + failure);
    } catch (const RunTimeError &error) {
        failure = engine.FailureText(target, error);
        if (ctx.ApplicationState == 0)
            ctx.WriteLog(LogTime() + QStringLiteral(": ExportMeasurementDataToRevisor: ") +
                         QString::number(error.Number) + QStringLiteral(": ") + failure);
    } catch (const std::exception &error) {
        failure = engine.FailureText(target, error);
        if (ctx.ApplicationState == 0)
            ctx.WriteLog(LogTime() + QStringLiteral(": ExportMeasurementDataToRevisor: 7: ") + failure);
    }
    // The work folder stays behind for a look; no sidecar and no export-log line.
    engine.ExportFailed = true;
    // The value files go first, since they refer to the index released next. Their destructors
    // close whatever is open without writing the buffered rest.
    files.reset();
    // Released only if the engine still holds the index of this export; one put there meanwhile is
    // left alone.
    if (ownIndex && engine.RepositoryIndex.get() == ownIndex)
        engine.RepositoryIndex.reset();
    if (ctx.ApplicationState == 0)
        engine.View().DisplayErrorMessage(QStringLiteral("Error during revisor export!\n") + failure);
    // A failed export counts as a step too, so the overall progress moves on.
    engine.ExportStepsDone += 1;
}
