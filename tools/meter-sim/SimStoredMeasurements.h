#pragma once

#include <QList>
#include <QObject>
#include <QString>

class SimMeter;

// What the simulated meter tells about its stored measurements besides their bytes (device.files), and
// how it answers "gfi", "gsfi", "esf" and the data transfer. It lives as a child of its SimMeter.
class SimStoredMeasurements : public QObject {
    Q_OBJECT
public:
    explicit SimStoredMeasurements(SimMeter &sim);

    struct Info {
        int fileId = 1;
        int flagDigit = 4; // the status digit: 1 LAE over 8 h, 2, 4 absolute start, 8 hour synchronisation
        QString peakThresholds = QStringLiteral("37283C");
        QString percentiles = QStringLiteral("055A01");
        int intervalCode = 3; // every channel's storage interval digit
        int spectrumCode = 3;
        int timeCode = 2;                      // the time stamp channel's
        QString octave = QStringLiteral("11"); // third-octave bands, A weighting
        // When set, the interval digits as sent in place of those of the codes above: one per channel from the time
        // stamp's, the spectrum's last.
        QString intervals;
    };
    QList<Info> info;

    // The reply forms; 0 takes the meter's own: below firmware 1.00 the listing without measurement IDs
    // (4 fields) and information version 1, from 1.00 the 5-field listing and version 3 on the 2144 (its
    // value count and spectrum), version 2 on the others.
    int listFields = 0;  // 4 or 5
    int infoVersion = 0; // 1, 2 or 3
    int ListFields() const;
    int InfoVersion() const;
    int eraseRefusal = 0;       // 1 or 2: "esf" answers "err01" or "err02"
    int eraseRefusalFile = 0;   // > 0: the refusal is for this file only, the others are erased
    bool eraseCompletes = true; // "done" follows "scheduled" a moment later and the file is gone
    int eraseDoneDelayMs = 20;  // that moment
    int storageIdResets = 0;    // "rsfi" received
    // Files whose "gsfr" is answered "err01" though their information tells of a result: the meter has none to send.
    QList<int> refusedResults;
    int transferAbortBlock = -1; // >= 0: a data transfer stops after this many blocks ...
    QString transferAbortWord;   // ... with this word in place of "end" (empty: nothing more comes)

    // The instance of this meter, made on first use.
    static SimStoredMeasurements &of(SimMeter &sim);

    // Three measurements with IDs out of order: 7 (calendar start, result with CRC), 3 (relative start,
    // result without CRC) and 5 (no result), their data built by the data file writer.
    void addDemoMeasurements();
    // One more measurement of the given size (file number and ID one above the highest), with a result.
    void addLargeMeasurement(int bytes);
    // A recording measurement starts into storage file `fileId` (its ID one above the highest): listed with its data,
    // without a result until it ends.
    void beginRecordedMeasurement(int fileId);
    void endRecordedMeasurement(int fileId);

    // The texts of the replies, also for tests that check what the program made of them.
    QString listLine(int fileId) const;
    QString informationLine(int fileId) const;
    const Info &infoOf(int fileId) const;

private:
    int firmware() const; // version x 100
    QString intervalText(const Info &i) const;
    QString configurationText(const Info &i) const;

    SimMeter &m_sim;
};

void registerStoredMeasurementCommands(SimMeter &sim);
