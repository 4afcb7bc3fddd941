/*
 * Answers the listing, information, data and erase requests for stored measurements, and makes up
 * the measurements themselves. The bytes are in device.files and the remaining properties in
 * `info`; the file number joins the two, so code that adds or erases a measurement touches both
 * lists. The form of the replies follows from the firmware text and the variant unless a setting
 * overrides it. Other settings make a transfer break off or an erasure be refused. The command
 * handlers fetch this object through of() on each request, so a changed setting counts from the
 * next request on.
 */
#include "meter-sim/SimStoredMeasurements.h"

#include "meter-sim/SimDataFile.h"
#include "meter-sim/SimMeter.h"

namespace {

QString storedHex(quint32 v) {
    return QString::number(v, 16).toUpper();
}

SimStoredFile *findFile(SimMeter &sim, const QString &arg) {
    bool ok = false;
    const int id = arg.toInt(&ok);
    for (SimStoredFile &f : sim.device.files)
        if (ok && f.fileId == id)
            return &f;
    return nullptr;
}

// "gsfd <n> begin", the blocks counting from 0, "gsfd <n> end"; or broken off after some blocks.
void sendData(SimMeter &sim, const SimStoredMeasurements &s, const SimStoredFile &f) {
    sim.sendTransferLine(QStringLiteral("gsfd %1 begin").arg(f.fileId));
    const int size = qBound(1, sim.blockSize, 255);
    int index = 0;
    for (qsizetype at = 0; at < f.data.size(); at += size, ++index) {
        // Tested before the block is sent: with 2, blocks 0 and 1 go out and the transfer stops. A
        // file of two blocks or fewer then still ends normally, and -1 matches no index.
        if (index == s.transferAbortBlock) {
            if (!s.transferAbortWord.isEmpty())
                sim.sendTransferLine(QStringLiteral("gsfd %1 %2").arg(f.fileId).arg(s.transferAbortWord));
            return;
        }
        sim.sendBlock(index % 256, f.data.mid(at, size), index);
    }
    sim.sendTransferLine(QStringLiteral("gsfd %1 end").arg(f.fileId));
}

} // namespace

SimStoredMeasurements::SimStoredMeasurements(SimMeter &sim) : QObject(&sim), m_sim(sim) {}

// The constructor makes the new object a child of the meter, which is how the next call finds it
// and why the meter deletes it. Only direct children are searched.
SimStoredMeasurements &SimStoredMeasurements::of(SimMeter &sim) {
    if (auto *s = sim.findChild<SimStoredMeasurements *>(QString(), Qt::FindDirectChildrenOnly))
        return *s;
    return *new SimStoredMeasurements(sim);
}

// Drops what follows the first "-" and reads the two parts as separate numbers: "2.30-x" gives
// 230, and "1.2" gives 102, not 120. Text without a leading number gives 0, which selects the
// oldest reply forms.
int SimStoredMeasurements::firmware() const {
    const QString text = m_sim.device.firmware.section(u'-', 0, 0);
    return text.section(u'.', 0, 0).toInt() * 100 + text.section(u'.', 1, 1).left(2).toInt();
}

// A value other than 4 or 5 counts as not set, and the firmware decides.
int SimStoredMeasurements::ListFields() const {
    if (listFields == 4 || listFields == 5)
        return listFields;
    return firmware() < 100 ? 4 : 5;
}

int SimStoredMeasurements::InfoVersion() const {
    if (infoVersion >= 1 && infoVersion <= 3)
        return infoVersion;
    if (firmware() < 100)
        return 1;
    return m_sim.device.variant == 2144 ? 3 : 2;
}

// A file without an entry gets the defaults of Info, whose fileId is 1 whatever number was asked
// for. The reference points into `info`, so do not keep it across a change of that list.
const SimStoredMeasurements::Info &SimStoredMeasurements::infoOf(int fileId) const {
    static const Info fallback;
    for (const Info &i : info)
        if (i.fileId == fileId)
            return i;
    return fallback;
}

// One digit per channel, as many as the information version and firmware carry, the spectrum's last.
QString SimStoredMeasurements::intervalText(const Info &i) const {
    // Ready-made digits are sent as they are, without a check of their number against the
    // channels.
    if (!i.intervals.isEmpty())
        return i.intervals;
    // Holds for information version 1, and for version 2 below firmware 1.20.
    int channels = 16;
    if (InfoVersion() == 3)
        channels = firmware() < 220 ? 24 : firmware() < 230 ? 25 : 28;
    else if (InfoVersion() == 2 && firmware() >= 120)
        channels = 18;
    // Only the first hex digit of a code is used, so codes must stay within 0 to 15 to keep one
    // digit per channel. Version 3 on firmware 2.30 with the default codes gives a "2", 27 times
    // "3" and a last "3" for the spectrum, 29 digits in all.
    QString text(channels, QChar(storedHex(quint32(i.intervalCode)).at(0)));
    text[0] = storedHex(quint32(i.timeCode)).at(0); // the time stamp channel
    if (InfoVersion() == 3)
        text += storedHex(quint32(i.spectrumCode));
    return text;
}

QString SimStoredMeasurements::configurationText(const Info &i) const {
    // The defaults give "1", "4", "37283C" and "055A01", joined to "1437283C055A01".
    return QStringLiteral("1") + storedHex(quint32(i.flagDigit & 15)) + i.peakThresholds + i.percentiles;
}

// The file number is decimal and the other fields are hex without leading zeros: the demo file 2,
// started at 3725, shows E8D as its start and 01 as its status. An unknown number gives an empty
// text.
QString SimStoredMeasurements::listLine(int fileId) const {
    for (const SimStoredFile &f : m_sim.device.files) {
        if (f.fileId != fileId)
            continue;
        const QString status = QStringLiteral("0") + storedHex(quint32(infoOf(fileId).flagDigit & 15));
        if (ListFields() == 4)
            return QStringLiteral("gfi %1 %2 %3 %4")
                .arg(f.fileId)
                .arg(storedHex(f.startTime), storedHex(quint32(f.data.size())), status);
        return QStringLiteral("gfi %1 %2 %3 %4 %5")
            .arg(f.fileId)
            .arg(storedHex(f.measurementId), storedHex(f.startTime), storedHex(quint32(f.data.size())), status);
    }
    return {};
}

QString SimStoredMeasurements::informationLine(int fileId) const {
    for (const SimStoredFile &f : m_sim.device.files) {
        if (f.fileId != fileId)
            continue;
        const Info &i = infoOf(fileId);
        // Looks only at the stored bytes, so a file in refusedResults still reports a result here.
        const QString result = f.result.isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
        QStringList fields = {QStringLiteral("gsfi"), QString::number(f.fileId)};
        // Version 1 has no measurement ID, which moves every later field one place forward; the
        // band field at the end exists in version 3 alone.
        if (InfoVersion() != 1)
            fields << storedHex(f.measurementId);
        fields << storedHex(f.startTime) << storedHex(quint32(f.data.size())) << result << intervalText(i)
               << configurationText(i);
        if (InfoVersion() == 3)
            fields << i.octave;
        return fields.join(u' ');
    }
    return {};
}

void SimStoredMeasurements::addDemoMeasurements() {
    const bool wideMask = m_sim.device.variant == 2144;
    struct Demo {
        int fileId;
        quint32 measurementId;
        quint32 start;
        int flagDigit;
        int records;
        int result; // 0 none, 1 without CRC, 2 with
    };
    // The file numbers leave out 3, so a reader cannot take them for positions in the list. A
    // large measurement added after these becomes file 5 with ID 8.
    const Demo demos[] = {
        {1, 7, 600000000, 4, 400, 2},
        {2, 3, 3725, 1, 150, 1},
        {4, 5, 600003600, 5, 60, 0},
    };
    for (const Demo &d : demos) {
        SimStoredFile f;
        f.fileId = d.fileId;
        f.measurementId = d.measurementId;
        f.startTime = d.start;
        if (d.result > 0)
            f.result = SimDemoResultBlock(wideMask, d.result == 2, d.fileId);
        Info i;
        i.fileId = d.fileId;
        i.flagDigit = d.flagDigit;
        // File 2 differs from the others in interval and band digits, and its data is built with
        // other arguments to match.
        i.intervalCode = d.fileId == 2 ? 4 : 3;
        i.octave = d.fileId == 2 ? QStringLiteral("F0") : QStringLiteral("11");
        i.timeCode = i.intervalCode; // one record per storage interval
        i.spectrumCode = 6;          // a spectrum every second
        // 125 ms or 250 ms per record; third-octave spectra where the information says so.
        f.data = SimDemoMeasurementData(wideMask, d.records, d.fileId, d.fileId != 2, i.intervalCode == 4 ? 64 : 32);
        // Both entries carry the same file number. The lookups take the first match, so this
        // expects a meter that does not hold these numbers yet.
        m_sim.device.files << f;
        info << i;
    }
}

void SimStoredMeasurements::addLargeMeasurement(int bytes) {
    SimStoredFile f;
    // Takes one above the highest number and ID found; gaps are not filled.
    for (const SimStoredFile &g : m_sim.device.files) {
        f.fileId = qMax(f.fileId, g.fileId + 1);
        f.measurementId = qMax(f.measurementId, g.measurementId + 1);
    }
    f.startTime = 600100000;
    // Whole records of the data file writer, repeated up to the size.
    const QByteArray unit = SimDemoMeasurementData(m_sim.device.variant == 2144, 400, f.fileId);
    // Needs a unit of at least one byte to come to an end. The cut below may fall inside a record.
    // A size of 0 or less leaves the data empty, and "gsfd" then answers " err01".
    while (f.data.size() < bytes)
        f.data += unit;
    f.data.truncate(qMax(0, bytes));
    f.result = SimDemoResultBlock(m_sim.device.variant == 2144, true, f.fileId);
    m_sim.device.files << f;
    Info i;
    i.fileId = f.fileId;
    info << i;
}

void SimStoredMeasurements::beginRecordedMeasurement(int fileId) {
    SimStoredFile f;
    f.fileId = fileId;
    // One pass looks for the number and works out the next ID. If the number is already there,
    // nothing is added and that file stays as it was.
    for (const SimStoredFile &g : m_sim.device.files) {
        if (g.fileId == fileId)
            return;
        f.measurementId = qMax(f.measurementId, g.measurementId + 1);
    }
    f.startTime = 600200000;
    // The data is complete from the start, 40 records, and does not grow while the recording runs.
    f.data = SimDemoMeasurementData(m_sim.device.variant == 2144, 40, fileId);
    m_sim.device.files << f;
    Info i;
    i.fileId = fileId;
    info << i;
}

// Fills in only a missing result, so a second call or an unknown number changes nothing.
void SimStoredMeasurements::endRecordedMeasurement(int fileId) {
    for (SimStoredFile &f : m_sim.device.files)
        if (f.fileId == fileId && f.result.isEmpty())
            f.result = SimDemoResultBlock(m_sim.device.variant == 2144, true, fileId);
}

void registerStoredMeasurementCommands(SimMeter &sim) {
    SimStoredMeasurements::of(sim);
    // Resets the number the next stored file gets; the meter does not answer it.
    sim.registerCommand("rsfi", [](SimMeter &m, const QString &, const QStringList &) {
        ++SimStoredMeasurements::of(m).storageIdResets;
    });
    sim.registerCommand("gfi", [](SimMeter &m, const QString &, const QStringList &) {
        const SimStoredMeasurements &s = SimStoredMeasurements::of(m);
        // One line per file in the order of the list; the closing line comes even when there are
        // no files, so the program can tell an empty storage from silence.
        for (const SimStoredFile &f : m.device.files)
            m.sendLine(s.listLine(f.fileId));
        m.sendLine(QStringLiteral("gfi ok"));
    });
    sim.registerCommand("gsfi", [](SimMeter &m, const QString &kw, const QStringList &args) {
        const SimStoredFile *f = findFile(m, args.value(0));
        m.sendLine(f ? SimStoredMeasurements::of(m).informationLine(f->fileId) : kw + QStringLiteral(" err01"));
    });
    sim.registerCommand("gsfd", [](SimMeter &m, const QString &kw, const QStringList &args) {
        const SimStoredFile *f = findFile(m, args.value(0));
        if (!f || f->data.isEmpty()) {
            m.sendLine(kw + QStringLiteral(" err01"));
            return;
        }
        sendData(m, SimStoredMeasurements::of(m), *f);
    });
    sim.registerCommand("esf", [](SimMeter &m, const QString &kw, const QStringList &args) {
        SimStoredMeasurements &s = SimStoredMeasurements::of(m);
        const SimStoredFile *f = findFile(m, args.value(0));
        // Without a file number the refusal covers every request. With eraseRefusal 2 and
        // eraseRefusalFile 4, "esf 4" gets "err02" while "esf 1" is scheduled.
        const bool refused = s.eraseRefusal != 0 && (s.eraseRefusalFile <= 0 || (f && f->fileId == s.eraseRefusalFile));
        if (refused || !f) {
            m.sendLine(kw + QStringLiteral(" err0%1").arg(s.eraseRefusal == 2 ? 2 : 1));
            return;
        }
        // The number is copied because the file list may change before the timer runs, and the
        // pointer would then no longer be valid.
        const int id = f->fileId;
        m.sendLine(QStringLiteral("esf %1 scheduled").arg(id));
        if (!s.eraseCompletes)
            return;
        m.later(s.eraseDoneDelayMs, [&m, id] {
            // The file and its information go before "done" is sent, so a listing asked for on
            // "done" no longer shows it. Dropping the information also keeps a later file with
            // this number from inheriting it. A second "esf" during the delay is scheduled too and
            // gets its own "done".
            m.device.files.removeIf([id](const SimStoredFile &x) { return x.fileId == id; });
            SimStoredMeasurements::of(m).info.removeIf(
                [id](const SimStoredMeasurements::Info &x) { return x.fileId == id; });
            m.sendLine(QStringLiteral("esf %1 done").arg(id));
        });
    });
}
