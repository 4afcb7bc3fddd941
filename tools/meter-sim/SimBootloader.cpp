/*
 * Plays the meter's bootloader as a state machine driven by timers and by the bytes the meter
 * hands over. A poll of the line operations finds the reset, which leads from Firmware to
 * Greeting; the line "update" leads on to Frames, and a timeout or the restart command leads back.
 * In Frames, bytes pass through frameByte to frameDone, which calls the handler registered for the
 * code. Replies go straight to the meter, or through timed queues when the meter is paced.
 */
#include "meter-sim/SimBootloader.h"

#include "meter-sim/SimMeter.h"

#include <QFile>
#include <QThread>
#include <QTimer>

SimBootloader::SimBootloader(SimMeter &meter, const QString &linesFile, const UpdaterConstants &c, QObject *parent)
    : QObject(parent), constants(c), m_meter(meter), m_linesFile(linesFile) {
    m_poll = new QTimer(this);
    m_poll->setInterval(5);
    connect(m_poll, &QTimer::timeout, this, &SimBootloader::pollLines);
    m_poll->start();
    m_bootTimer = new QTimer(this);
    m_bootTimer->setSingleShot(true);
    // Taking "update" stops this timer; the mode check keeps a timeout from ending a frame
    // dialogue that has begun.
    connect(m_bootTimer, &QTimer::timeout, this, [this] {
        if (m_mode == Greeting)
            restartFirmware();
    });
    // The result tells whether the bootloader consumed the bytes; it is false while the firmware
    // runs. The hook holds this object's pointer, so the meter must not call it once the
    // bootloader is gone.
    m_meter.rawInput = [this](const QByteArray &bytes) { return input(bytes); };
    m_wire.start();
    m_wireTimer = new QTimer(this);
    m_wireTimer->setSingleShot(true);
    // Qt's default coarse timers may be off by 5 percent, too much for the few milliseconds a
    // frame takes.
    m_wireTimer->setTimerType(Qt::PreciseTimer);
    connect(m_wireTimer, &QTimer::timeout, this, &SimBootloader::wireDue);
}

// The start value is 0, so an empty payload gives 0. The single byte 0x01 gives 0x92.
quint8 SimBootloader::Crc8(const QByteArray &bytes) {
    // x^8 + x^7 + x^5 + 1, least significant bit first: reflected 0x85.
    quint8 crc = 0;
    for (char ch : bytes) {
        quint8 d = quint8(ch);
        for (int k = 0; k < 8; ++k) {
            const bool mix = ((crc ^ d) & 1) != 0;
            crc = quint8(crc >> 1);
            if (mix)
                crc ^= 0x85;
            d = quint8(d >> 1);
        }
    }
    return crc;
}

// The payload A0 01 with sequence 0x40 and '\r' becomes 64 02 02 40 64 A0 01, the CRC-8 and 0D.
// The CRC covers the payload alone, and the length has one byte, so a payload may have 1 to 255
// bytes.
QByteArray SimBootloader::Frame(const QByteArray &payload, quint8 sequence, char terminator) {
    QByteArray f;
    f += 'd';
    f += char(payload.size());
    f += char(payload.size());
    f += char(sequence);
    f += 'd';
    f += payload;
    f += char(Crc8(payload));
    f += terminator;
    return f;
}

void SimBootloader::pollLines() {
    QFile f(m_linesFile);
    // A file that does not exist yet is tried again at the next poll.
    if (!f.open(QIODevice::ReadOnly) || f.size() <= m_linesRead)
        return;
    f.seek(m_linesRead);
    const QByteArray fresh = f.readAll();
    const qsizetype lastLf = fresh.lastIndexOf('\n');
    if (lastLf < 0)
        return;
    // Counts complete lines alone: of "dtr 1\ndt" six bytes are consumed, and "dt" is read again
    // once its line feed is there.
    m_linesRead += lastLf + 1;
    for (const QByteArray &line : fresh.left(lastLf).split('\n'))
        lineOperation(line.trimmed());
}

// A reset needs the order "cbus 0x11", "dtr 1", "dtr 0". A "dtr 0" without a preceding "dtr 1"
// does nothing, and unknown lines are just recorded.
void SimBootloader::lineOperation(const QByteArray &line) {
    lines << QString::fromLatin1(line);
    if (line.startsWith("cbus ")) {
        m_cbus = line.mid(5);
    } else if (line == "dtr 1") {
        m_dtrHigh = true;
    } else if (line == "dtr 0") {
        // The pulse resets the meter; with CBUS pin 0 high it starts into its bootloader.
        if (m_dtrHigh && m_cbus == "0x11")
            enter();
        m_dtrHigh = false;
    }
}

void SimBootloader::enter() {
    ++m_resets;
    emit bootEvent(QStringLiteral("reset into the bootloader"));
    m_mode = Greeting;
    m_text.clear();
    // Drops a half-received frame from an earlier session, which would otherwise swallow the first
    // bytes of the next one.
    m_state = 0;
    m_wireIn.clear();
    m_meter.cancelTransfer();
    // Started before the noGreeting exit, so a bootloader that stays silent still falls back to
    // the firmware.
    m_bootTimer->start(options.bootTimeoutMs);
    if (options.noGreeting)
        return;
    const quint32 serial = m_meter.device.serialNumber;
    m_meter.later(options.greetingDelayMs, [this, serial] {
        // By now the timeout may have started the firmware, or "update" may have been taken, since
        // input accepts it before the greeting is out.
        if (m_mode != Greeting)
            return;
        QByteArray g = (options.nameLowerCase ? "ormel bootloader V" : "ORMEL Bootloader V") +
                       options.version.toLatin1() + "\r\n" + (options.labelLowerCase ? "serial: " : "Serial: ") +
                       QByteArray::number(serial).rightJustified(8, '0') + "\r\n";
        if (options.thirdLine)
            g += "Waiting for update\r\n";
        if (options.lateLfMs > 0) {
            g.chop(1);
            m_meter.sendRaw(g);
            m_meter.later(options.lateLfMs, [this] { m_meter.sendRaw("\n"); });
        } else {
            m_meter.sendRaw(g);
        }
    });
}

void SimBootloader::restartFirmware() {
    if (m_mode != Firmware)
        emit bootEvent(QStringLiteral("firmware started"));
    m_mode = Firmware;
    m_bootTimer->stop();
    m_state = 0;
}

bool SimBootloader::input(const QByteArray &bytes) {
    if (m_mode == Firmware)
        return false;
    if (m_mode == Greeting) {
        m_text += bytes;
        qsizetype cr;
        while ((cr = m_text.indexOf('\r')) >= 0) {
            const QByteArray line = m_text.left(cr);
            m_text.remove(0, cr + 1);
            if (line == "update") {
                emit bootEvent(QStringLiteral("\"update\" taken"));
                m_bootTimer->stop();
                m_mode = Frames;
                m_meter.sendRaw(options.wrongReply ? "Bootloader locked\r\n" : "Bootloader activated\r\n");
                break;
            }
        }
        // Bytes that came in the same chunk behind the CR of "update" already belong to frames.
        if (m_mode == Frames && !m_text.isEmpty()) {
            const QByteArray rest = m_text;
            m_text.clear();
            for (char b : rest)
                frameByte(quint8(b));
        }
        return true;
    }
    if (wirePaced()) {
        wireIn(bytes);
        return true;
    }
    for (char b : bytes)
        frameByte(quint8(b));
    return true;
}

bool SimBootloader::wirePaced() const { return m_meter.pace > 0; }

// At pace 1 a frame with 130 payload bytes has 137 bytes and takes about 11.9 ms; pace 2 doubles
// that.
qint64 SimBootloader::wireNs(qsizetype bytes) const {
    constexpr double BootBytesPerSecond = 115200 / 10.0; // start, 8 data bits, stop
    return qint64(double(bytes) * 1e9 * m_meter.pace / BootBytesPerSecond);
}

// A chunk starts when it is handed over or when the chunk before it has passed, whichever is
// later, and falls due with its last byte.
void SimBootloader::wireIn(const QByteArray &bytes) {
    m_inFree = qMax(m_wire.nsecsElapsed(), m_inFree) + wireNs(bytes.size());
    m_wireIn.append({m_inFree, bytes});
    wireDue();
}

void SimBootloader::wireOut(const QByteArray &bytes) {
    // The reply starts when its command has arrived, or when the line has carried the replies before it.
    const qint64 start = qMax(m_arrival >= 0 ? m_arrival : m_wire.nsecsElapsed(), m_outFree);
    m_outFree = start + wireNs(bytes.size());
    m_wireOut.append({m_outFree, bytes});
    wireDue();
}

void SimBootloader::wireDue() {
    // A timer's whole milliseconds would add up to one to every frame: the timer wakes the simulator a
    // little early and it sleeps the rest of the way.
    constexpr qint64 Ms = 1000000;
    for (;;) {
        qint64 now = m_wire.nsecsElapsed();
        while (!m_wireIn.isEmpty() && m_wireIn.first().due <= now) {
            // The entry leaves the queue before its bytes are handled, because a reply to them
            // calls wireOut and through it this method again.
            const WireBytes in = m_wireIn.takeFirst();
            m_arrival = in.due;
            for (char b : in.bytes)
                if (m_mode == Frames)
                    frameByte(quint8(b));
            m_arrival = -1;
        }
        while (!m_wireOut.isEmpty() && m_wireOut.first().due <= now)
            m_meter.sendUnpaced(m_wireOut.takeFirst().bytes);
        qint64 next = -1;
        if (!m_wireIn.isEmpty())
            next = m_wireIn.first().due;
        if (!m_wireOut.isEmpty() && (next < 0 || m_wireOut.first().due < next))
            next = m_wireOut.first().due;
        if (next < 0) {
            m_wireTimer->stop();
            return;
        }
        now = m_wire.nsecsElapsed();
        // With 7.4 ms to go the timer is set to 6 ms. At 2 ms or less the thread sleeps instead,
        // which holds up the event loop for that time.
        if (next - now > 2 * Ms) {
            m_wireTimer->start(int((next - now) / Ms) - 1);
            return;
        }
        if (next > now)
            QThread::usleep(quint64((next - now) / 1000));
    }
}

void SimBootloader::frameByte(quint8 b) {
    switch (m_state) {
    case 0:
        if (b == 'd')
            m_state = 1;
        break;
    case 1:
        m_length = b;
        m_state = 2;
        break;
    case 2:
        // Both length bytes must agree. Refusing 0 also guarantees that frameDone finds a code in
        // m_payload[0].
        m_state = b == m_length && m_length > 0 ? 3 : 0;
        break;
    case 3:
        m_sequence = b;
        m_state = 4;
        break;
    case 4:
        m_payload.clear();
        m_state = b == 'd' ? 5 : 0;
        break;
    case 5:
        m_payload += char(b);
        if (m_payload.size() == m_length)
            m_state = 6;
        break;
    case 6:
        // States 7 and 8 carry the CRC result on until the terminator has arrived.
        m_state = b == Crc8(m_payload) ? 7 : 8;
        break;
    case 7:
    case 8:
        frameDone(m_state == 7, b);
        m_state = 0;
        break;
    default:
        m_state = 0;
    }
}

void SimBootloader::reply(const QByteArray &payload, bool error, bool badCrc) {
    QByteArray out;
    // The six noise bytes repeat in turn. None is 'd', so a receiver looking for a frame start
    // skips them.
    for (int i = 0; i < options.garbageBeforeReplies; ++i)
        out += char("\x00\x0d\x1b\xff\x63\x65"[i % 6]);
    // The sequence wraps from 0xFF to 0 and is independent of the one received. A handler that
    // scrambles with nextReplySequence must do so right before its own reply.
    QByteArray frame = Frame(payload, m_replySequence++, error ? '\x1b' : '\r');
    if (badCrc)
        frame[frame.size() - 2] = char(frame[frame.size() - 2] ^ 0x5A);
    out += frame;
    if (wirePaced())
        wireOut(out);
    else
        m_meter.sendRaw(out);
}

quint32 SimBootloader::meterSerial() const { return m_meter.device.serialNumber; }

void SimBootloader::frameDone(bool crcOk, quint8 terminator) {
    if (terminator != '\r')
        return;
    const quint8 code = quint8(m_payload[0]);
    emit bootEvent(QStringLiteral("frame %1, sequence %2, %3 bytes%4")
                       .arg(code, 2, 16, QLatin1Char('0'))
                       .arg(m_sequence)
                       .arg(m_payload.size())
                       .arg(crcOk ? QString() : QStringLiteral(", bad CRC-8")));
    // The frame is refused before it reaches commands or a handler, so a damaged command has no
    // effect.
    if (!crcOk) {
        reply(QByteArray(1, char(code)) + char(0), true);
        return;
    }
    commands << m_payload;
    if (code == 0xA0) {
        reply(QByteArray("\xA0\x01", 2));
        // The mode stays Frames during the delay, which leaves time for the reply to go out.
        QTimer::singleShot(options.restartDelayMs, this, [this] { restartFirmware(); });
        return;
    }
    const auto it = m_handlers.constFind(code);
    if (it == m_handlers.constEnd()) {
        reply(QByteArray(1, char(code)) + char(0), true);
        return;
    }
    it.value()(*this, m_payload);
}
