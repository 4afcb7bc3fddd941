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
        QString octave = QStringLiteral("11"); // third-octave bands, A weighting
    };
    QList<Info> info;

    int listFields = 5;  // 4: the older listing without measurement IDs
    int infoVersion = 3; // 1, 2 or 3
    int eraseRefusal = 0;        // 1 or 2: "esf" answers "err01" or "err02"
    bool eraseCompletes = true;  // "done" follows "scheduled" a moment later and the file is gone
    int transferAbortBlock = -1; // >= 0: a data transfer stops after this many blocks ...
    QString transferAbortWord;   // ... with this word in place of "end" (empty: nothing more comes)

    // The instance of this meter, made on first use.
    static SimStoredMeasurements &of(SimMeter &sim);

    // Three measurements with IDs out of order: 7 (calendar start, result with CRC), 3 (relative start,
    // result without CRC) and 5 (no result), their data built by the data file writer.
    void addDemoMeasurements();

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
