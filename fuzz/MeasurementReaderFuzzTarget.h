#pragma once

#include "export/DataExport.h"
#include "export/ExportView.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "setup/ChoiceTables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// What one read gave.
struct MeasurementReaderRun {
    qint16 Result = -1;
    size_t Records = 0;
    size_t HeldBytes = 0; // what the measurement data holds after the read
};

class MeasurementReaderRunView : public ExportView {
public:
    void DisplayProgressBar(int percent) override { m_value = percent; }
    int ProgressBarValue() override { return m_value; }
    void DisplayTempFileState(int, int) override {}
    void DisplayErrorMessage(const QString &) override {}

private:
    int m_value = 0;
};

// A folder of the process, emptied for every run; in memory where the system offers it.
inline QString MeasurementReaderRunFolder() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/kerno-reader-XXXXXX")
                                                                       : QDir::tempPath() + "/kerno-reader-XXXXXX");
    QDir folder(dir.path());
    folder.removeRecursively();
    folder.mkpath(dir.path());
    return dir.path();
}

// Reads arbitrary bytes as a measurement data file. The first byte sets the scene: bit 0 a 2144 (4-byte
// masks), bit 1 hour synchronisation, bits 2-5 every channel's storage interval code, bit 6 the second
// interval column, bit 7 the header pass (limit 10); the rest is the file. The data held afterwards must
// stay within a small multiple of the input.
inline MeasurementReaderRun RunMeasurementReaderOnBytes(const uint8_t *data, size_t size) {
    MeasurementReaderRun run;
    if (size == 0)
        return run;
    AppContext ctx;
    ctx.LogFolder = MeasurementReaderRunFolder();
    ctx.AppDataFolder = ctx.LogFolder;
    LinkRecords records;
    ChoiceTables choices;
    choices.Build();
    MeasurementReaderRunView view;
    DataExport engine(ctx, records, choices, view);

    const uint8_t mode = data[0];
    records.DeviceState.DeviceType = (mode & 1) ? 2144 : 2143;
    StorageFileRecord &rec = engine.ExportMeasurementRecord;
    rec.HourSynchronisation = (mode & 2) ? -1 : 0;
    rec.StorageIntervals.fill((mode >> 2) & 15);
    rec.StorageIntervalColumn = (mode & 0x40) ? 2 : 1;
    rec.StartTime = 3590;

    const QString path = ctx.LogFolder + QStringLiteral("/data.bin");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    qint32 limit = (mode & 0x80) ? 10 : 0;
    run.Result = engine.ReadMeasurementData(path, limit);
    run.Records = engine.Measurement.DataRecords.size();
    run.HeldBytes = engine.Measurement.AllocatedBytes();
    if (run.Result < 0 || run.Result > 1 || run.HeldBytes > 32 * size + (4u << 20))
        std::abort();
    return run;
}
