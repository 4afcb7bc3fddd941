// The text history export of a day at 100 ms with ten values (864,000 rows) against a raw sequential
// write of the same bytes in the same run, synced to the disk as the export's file is; also the longest
// time the event loop waited meanwhile.
// Fails (exit 1) when the export's throughput is below a quarter of the raw write's, with 2 when the export
// fails or does not write a row per record. The short form (--short) exports an hour once and ends with 0 unless
// the export fails.

#include "ShortForm.h"
#include "export/DataExport.h"
#include "export/ExportView.h"
#include "export/HistoryExport.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "setup/ChoiceTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

int Records = 864000;

class QuietView : public ExportView {
public:
    void DisplayProgressBar(int percent) override { m_value = percent; }
    int ProgressBarValue() override { return m_value; }
    void DisplayTempFileState(int, int) override {}
    void DisplayErrorMessage(const QString &text) override { std::printf("message: %s\n", qPrintable(text)); }

private:
    int m_value = 0;
};

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A day of records at 100 ms: eight level channels, the time column and the overrange flag.
void fillDay(MeasurementData &data) {
    const int channels[] = {1, 2, 3, 4, 5, 6, 16, 18};
    for (int i = 0; i < Records; ++i) {
        DataRecordEntry &e = data.DataRecords.Ref(size_t(i));
        const qint64 ticks = (qint64(i + 1) * 256 + 5) / 10;
        e.RecordTicks = ticks;
        e.ClockTicks = ticks;
        e.IntervalPosition = qint32(ticks);
        e.RecordFlags = (i % 997 == 0) ? 4 : 0;
        e.ChannelMask = 1;
        for (int c : channels) {
            e.ChannelMask |= 1u << c;
            auto &a = data.ChannelSamples[size_t(c)];
            a.Ref(size_t(i)) = {qint16(4000 + c * 50 + (i * 37 + c * 11) % 700), 0};
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    const bool shortForm = TakeShortSwitch(argc, argv);
    if (shortForm)
        Records = 36000;
    const int runs = shortForm ? 1 : 5;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); // the registry file of this run only
    AppContext ctx;
    ctx.AppDataFolder = dir.path();
    ctx.LogFolder = dir.path();
    ctx.Regional = {QStringLiteral(","), QStringLiteral(";"), QStringLiteral("dd.MM.yyyy")};
    LinkRecords records;
    ChoiceTables choices;
    choices.Build();
    QuietView view;
    DataExport engine(ctx, records, choices, view);
    engine.ValueTables.Fill();
    engine.ExportLogFileName = dir.filePath(QStringLiteral("export.log"));
    StorageFileRecord &rec = engine.ExportMeasurementRecord;
    rec.StartTime = 769000000;
    rec.AbsoluteStartTime = -1;
    rec.StorageIntervalColumn = 2;
    fillDay(engine.Measurement);

    DataExportSettings &s = engine.DataExportSettings;
    s.NumberOfFiles = 1;
    s.Files.resize(2);
    ExportFileSettings &f = s.Files[1];
    f.ExportMode = 0;
    f.Path = dir.path();
    for (int id : {0, 3, 4, 5, 6, 7, 8, 18, 20, 35}) {
        f.Values.push_back({qint16(id), 3, 0});
        // The measurement stored the value's channel with the same code.
        if (const int channel = engine.ValueTables.FileValueSource(id); channel >= 0 && channel <= 30)
            rec.StorageIntervals[size_t(channel)] = 3;
    }
    f.NumberOfValues = 10;
    engine.HistoryTargetNames = {QString(), QStringLiteral("History.csv")};
    // As the export driver takes them for the measurement.
    engine.TakeMeasurementValueLists();
    const QString target = dir.filePath(QStringLiteral("History.csv"));

    // The event loop's runs, seen by a timer that fires on every pass.
    std::chrono::steady_clock::time_point lastRun;
    double longestGap = 0;
    QTimer pulse;
    pulse.setInterval(0);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, seconds(now - lastRun));
        lastRun = now;
    });
    pulse.start();

    double exportBest = 1e9;
    for (int run = 0; run < runs; ++run) {
        engine.ExportStepsDone = 0;
        QFile::remove(target); // both writes start without a file to replace
        lastRun = std::chrono::steady_clock::now();
        const auto t0 = lastRun;
        ExportMeasurementDataToCSV(engine, 1);
        const auto t1 = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, seconds(t1 - lastRun));
        exportBest = std::min(exportBest, seconds(t1 - t0));
    }
    pulse.stop();

    QFile produced(target);
    if (!produced.open(QIODevice::ReadOnly)) {
        std::printf("no export file\n");
        return 2;
    }
    const QByteArray bytes = produced.readAll();
    produced.close();
    // The header and a line per record.
    if (const qsizetype lines = bytes.count('\n'); lines != Records + 1) {
        std::printf("the export wrote %lld lines for %d records\n", qlonglong(lines), Records);
        return 2;
    }

    double rawBest = 1e9;
    const QString rawPath = dir.filePath(QStringLiteral("raw.csv"));
    for (int run = 0; run < runs; ++run) {
        QFile::remove(rawPath);
        const auto t0 = std::chrono::steady_clock::now();
        QFile raw(rawPath);
        if (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 2;
        for (qsizetype at = 0; at < bytes.size(); at += 1 << 20)
            raw.write(bytes.constData() + at, std::min<qsizetype>(1 << 20, bytes.size() - at));
        // As the export's file, the bytes are on the disk before the write counts as done.
        raw.flush();
        ::fsync(raw.handle());
        raw.close();
        rawBest = std::min(rawBest, seconds(std::chrono::steady_clock::now() - t0));
    }

    const double mb = double(bytes.size()) / 1e6;
    const double ratio = rawBest / exportBest;
    std::printf("rows %d, file %.1f MB\n", Records, mb);
    std::printf("export %.3f s (%.0f MB/s), raw write %.3f s (%.0f MB/s), throughput ratio %.2f (need >= 0.25)\n",
                exportBest, mb / exportBest, rawBest, mb / rawBest, ratio);
    std::printf("longest time between two runs of the event loop: %.2f ms\n", longestGap * 1e3);
    return ratio >= 0.25 || shortForm ? 0 : 1;
}
