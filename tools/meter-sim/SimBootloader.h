#pragma once

#include "core/WithheldValues.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

class SimMeter;
class QTimer;

// How the simulated bootloader greets and answers, and how it misbehaves.
struct SimBootOptions {
    int greetingDelayMs = 30;  // from the reset to the greeting
    QString version = "1.05";
    int bootTimeoutMs = 3000;  // without "update" the firmware starts again
    int restartDelayMs = 100;  // after the restart reply
    bool nameLowerCase = false;
    bool labelLowerCase = false;
    bool thirdLine = false;
    bool noGreeting = false;
    bool wrongReply = false;
    int lateLfMs = 0;          // > 0: the greeting's last LF comes this much later
    int garbageBeforeReplies = 0; // noise bytes (never "d") before each reply frame
};

// The meter's bootloader, written from the description of its dialogue and frames: it follows the line
// operations a fake USB tree records (a DTR pulse while CBUS pin 0 is driven high resets the meter into
// it), greets, waits for "update" and then answers frames until it restarts the firmware.
class SimBootloader : public QObject {
    Q_OBJECT
public:
    enum Mode { Firmware, Greeting, Frames };
    using FrameHandler = std::function<void(SimBootloader &boot, const QByteArray &payload)>;

    SimBootloader(SimMeter &meter, const QString &linesFile, const UpdaterConstants &constants,
                  QObject *parent = nullptr);
    // The file of line operations, when it is known only after the bootloader was set up.
    void setLinesFile(const QString &linesFile) { m_linesFile = linesFile; }

    SimBootOptions options;
    Mode mode() const { return m_mode; }
    int resets() const { return m_resets; }
    QList<QByteArray> commands; // payloads of the frames taken, as received
    QStringList lines;          // the line operations seen

    // Code handlers beyond the restart; a frame with a code nobody handles gets an error frame.
    void registerCode(quint8 code, FrameHandler handler) { m_handlers[code] = std::move(handler); }
    // Replies: a frame with the bootloader's own sequence number (its CRC-8 spoilt on request).
    void reply(const QByteArray &payload, bool error = false, bool badCrc = false);
    quint32 meterSerial() const;
    // The sequence byte of the frame being answered.
    quint8 lastSequence() const { return m_sequence; }
    // The sequence byte the next reply will carry.
    quint8 nextReplySequence() const { return m_replySequence; }
    void restartFirmware();

    static quint8 Crc8(const QByteArray &bytes);
    static QByteArray Frame(const QByteArray &payload, quint8 sequence, char terminator);

    const UpdaterConstants constants;

signals:
    // What the bootloader did, one line each (its resets, the dialogue, every frame taken), for a log.
    void bootEvent(const QString &line);

private:
    void pollLines();
    void lineOperation(const QByteArray &line);
    void enter();
    bool input(const QByteArray &bytes);
    void frameByte(quint8 b);
    void frameDone(bool crcOk, quint8 terminator);
    // With the meter paced, frames cross the line at 115200 baud both ways: a command takes effect when
    // its last byte would have arrived, a reply's bytes leave when the line would have carried them.
    bool wirePaced() const;
    qint64 wireNs(qsizetype bytes) const;
    void wireIn(const QByteArray &bytes);
    void wireOut(const QByteArray &bytes);
    void wireDue();

    SimMeter &m_meter;
    QString m_linesFile;
    qint64 m_linesRead = 0;
    QTimer *m_poll = nullptr;
    QTimer *m_bootTimer = nullptr;
    Mode m_mode = Firmware;
    int m_resets = 0;
    QByteArray m_cbus = "0x00";
    bool m_dtrHigh = false;
    QByteArray m_text;
    // frame receiver
    int m_state = 0;
    int m_length = 0;
    quint8 m_sequence = 0;
    QByteArray m_payload;
    quint8 m_replySequence = 0x40;
    QMap<quint8, FrameHandler> m_handlers;
    // the paced line
    struct WireBytes {
        qint64 due; // ns on m_wire
        QByteArray bytes;
    };
    QElapsedTimer m_wire;
    QTimer *m_wireTimer = nullptr;
    QList<WireBytes> m_wireIn, m_wireOut;
    qint64 m_inFree = 0, m_outFree = 0; // when each direction's line is free again
    qint64 m_arrival = -1;              // the arrival of the command being answered
};
