/*
 * Simulates the meter's end of a serial line on a pseudo-terminal. Received bytes are cut into
 * commands at each CR, and the handler found in the command table answers through the send
 * functions, where the fault settings can drop, hold, delay or garble a line. Replies collect in
 * m_output, while downloads wait in m_transfer and move over one piece at a time once m_output is
 * empty. kick() then chooses between writing at once and letting the chunk timer write in
 * portions. The notifiers and timers exist only between start() and stop(), so code that uses them
 * checks running() or the pointer first.
 */
#include "meter-sim/SimMeter.h"

#include "meter-sim/SimReplyWriter.h"
#include "meter-sim/SimService.h"
#include "meter-sim/SimStoredMeasurements.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

SimMeter::SimMeter(QObject *parent) : QObject(parent) {
    registerInfoCommands(*this);
    registerStorageCommands(*this);
    registerConnectCommands(*this);
    registerLiveCommands(*this);
    registerStoredMeasurementCommands(*this);
    registerStateCommands(*this);
    // Wraps the "ldk" handler it finds at this moment, so a handler registered afterwards would
    // replace the wrapper.
    registerSessionCommands(*this);
    registerServiceCommands(*this); // last: it builds on the measurement states
}

SimMeter::~SimMeter() {
    stop();
}

bool SimMeter::start() {
    if (running())
        return true;
    // Seeded on each start, so the same seed and the same traffic draw the same noise and chunk
    // sizes again.
    m_rng.seed(faults.seed);
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return false;
    char name[128] = {};
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0) {
        // stop() copes with a half-finished start: it closes what is open and sets m_master back
        // to -1, so running() is false again.
        stop();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        stop();
        return false;
    }
    termios tio{};
    // Without raw mode the terminal layer would echo the meter's output back to it as input and
    // turn CR into a newline for the client.
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimMeter::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // An idle line is nearly always writable, so an enabled notifier would fire without pause;
    // onWritable() enables it only while bytes are left over.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SimMeter::onWritable);
    m_delayTimer = new QTimer(this);
    m_delayTimer->setSingleShot(true);
    m_delayTimer->setTimerType(Qt::PreciseTimer);
    connect(m_delayTimer, &QTimer::timeout, this, &SimMeter::sendDelayed);
    m_delayClock.start();
    m_chunkTimer = new QTimer(this);
    m_chunkTimer->setInterval(0); // one piece per pass of the event loop, so readers see them apart
    connect(m_chunkTimer, &QTimer::timeout, this, &SimMeter::flushSome);
    return true;
}

void SimMeter::stop() {
    // The notifiers go before the descriptors they watch are closed.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_chunkTimer;
    m_chunkTimer = nullptr;
    delete m_delayTimer;
    m_delayTimer = nullptr;
    m_delayed.clear();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
    m_input.clear();
    m_output.clear();
    m_transfer.clear();
}

// A second registration of a keyword replaces the first; a feature that builds on the earlier
// handler must fetch it with commandHandler() beforehand.
void SimMeter::registerCommand(const QString &keyword, Handler handler) {
    m_commands.insert(keyword.toLower(), std::move(handler));
}

void SimMeter::onReadable() {
    char buf[4096];
    QByteArray fresh;
    // The master is non-blocking, so the loop ends when nothing more is waiting.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        fresh.append(buf, qsizetype(n));
    }
    if (rawInput && !fresh.isEmpty() && rawInput(fresh))
        return;
    m_input += fresh;
    qsizetype cr;
    // An unfinished command stays in m_input until its CR arrives: "scl 940\rsw" runs "scl 940"
    // and keeps "sw". running() is asked again each time because a handler may stop the meter.
    while (running() && (cr = m_input.indexOf('\r')) >= 0) {
        const QByteArray line = m_input.left(cr);
        m_input.remove(0, cr + 1);
        handleCommand(line);
    }
}

void SimMeter::handleCommand(const QByteArray &line) {
    const QString text = QString::fromLatin1(line);
    // A lost command stays out of commandLog, so it does not count towards silenceAfter.
    if (commandLost(text)) {
        commandsLost << text;
        return;
    }
    commandLog << text;
    // Emitted before silenced() is asked, because a listener may change silenceAfter for this very
    // command, as SimSession::heard() does. With silenceAfter at 2, the third logged command is
    // the first without an answer.
    emit commandReceived(text);
    if (silenced())
        return;
    QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString keyword = words.takeFirst().toLower();
    const auto it = m_commands.constFind(keyword);
    if (it == m_commands.constEnd())
        return;
    const Handler handler = it.value();
    auto run = [this, handler, keyword, words] {
        // Covers just the lines sent before the handler returns; what it sends through later()
        // finds the flag cleared again.
        m_withholding = faults.withheld.contains(keyword);
        handler(*this, keyword, words);
        m_withholding = false;
    };
    // The longer delay wins, they do not add up: 50 ms and a late reply of 200 ms give 200 ms. The
    // whole handler waits, so its state changes come late too and following commands can overtake
    // it.
    int delay = faults.replyDelayMs.value(keyword, 0);
    if (const auto late = faults.lateReplies.find(keyword); late != faults.lateReplies.end() && late->count > 0) {
        --late->count;
        delay = std::max(delay, late->ms);
    }
    if (delay > 0)
        QTimer::singleShot(delay, this, run);
    else
        run();
}

QByteArray SimMeter::noise() {
    // Anything but letters (which would start a keyword) and CR (which would end a line).
    static const char pool[] = " \n\t.,:;!?#*+-=0123456789\x01\x7f\x80\xa0\xff";
    QByteArray out;
    // Gives 1 to garbageMax bytes; garbageMax must be above 0, which the callers check.
    const int n = 1 + int(m_rng.bounded(quint32(faults.garbageMax)));
    for (int i = 0; i < n; ++i)
        out.append(pool[m_rng.bounded(quint32(sizeof pool - 1))]);
    return out;
}

// The text before a blank or ':', in lower case.
QString SimMeter::keywordOf(const QString &line) {
    qsizetype end = 0;
    while (end < line.size() && line[end] != u' ' && line[end] != u':')
        ++end;
    return line.left(end).toLower();
}

// Each call that finds a count above 0 uses one up, so a count of 2 loses the next two lines of
// that keyword.
bool SimMeter::lostOnTheLink(const QString &line) {
    if (faults.lostLines.isEmpty())
        return false;
    const auto it = faults.lostLines.find(keywordOf(line));
    if (it == faults.lostLines.end() || it.value() <= 0)
        return false;
    --it.value();
    return true;
}

bool SimMeter::commandLost(const QString &line) {
    // A quiet line loses everything without using up the counts in lostCommands.
    if (faults.lineQuiet)
        return true;
    const auto it = faults.lostCommands.find(keywordOf(line));
    if (it == faults.lostCommands.end() || it.value() <= 0)
        return false;
    --it.value();
    return true;
}

void SimMeter::sendLine(const QString &text) {
    // Withholding is tested first, so a withheld line does not use up a count of lostLines.
    if (m_withholding || lostOnTheLink(text))
        return;
    QByteArray bytes;
    if (faults.garbageMax > 0)
        bytes = noise();
    bytes += SimReplyWriter::line(text);
    // heldLines is looked at before heldFirstLines, whose count therefore stays untouched while
    // the keyword is in both.
    if (!faults.heldLines.isEmpty() && faults.heldLines.contains(keywordOf(text))) {
        m_held << bytes;
        return;
    }
    if (const auto first = faults.heldFirstLines.find(keywordOf(text));
        first != faults.heldFirstLines.end() && first.value() > 0) {
        --first.value();
        m_held << bytes;
        return;
    }
    if (faults.lineDelayMs > 0 && m_delayTimer) {
        // With a delay of 100 ms, lines sent at 0 and 30 ms fall due at 100 and 130 ms. The timer
        // runs for the oldest one alone, and sendDelayed() sets it again for the next.
        m_delayed << Delayed{m_delayClock.elapsed() + faults.lineDelayMs, bytes};
        if (!m_delayTimer->isActive())
            m_delayTimer->start(faults.lineDelayMs);
        return;
    }
    sendRaw(bytes);
}

void SimMeter::sendDelayed() {
    const qint64 now = m_delayClock.elapsed();
    while (!m_delayed.isEmpty() && m_delayed.front().dueMs <= now)
        sendRaw(m_delayed.takeFirst().bytes);
    if (!m_delayed.isEmpty())
        m_delayTimer->start(int(m_delayed.front().dueMs - now));
}

void SimMeter::releaseHeldLines(int count) {
    for (int i = 0; i < count && !m_held.isEmpty(); ++i)
        sendRaw(m_held.takeFirst());
}

void SimMeter::releaseHeldLine(const QString &keyword) {
    for (qsizetype i = 0; i < m_held.size(); ++i) {
        // trimmed() removes the CR, which would otherwise stay on a one-word line. The keyword
        // must be given in lower case, as keywordOf() returns it.
        if (keywordOf(QString::fromLatin1(m_held[i]).trimmed()) == keyword) {
            sendRaw(m_held.takeAt(i));
            return;
        }
    }
}

void SimMeter::sendTransferLine(const QString &text) {
    if (!running())
        return;
    // Download lines skip the faults that sendLine() applies, except for the noise.
    m_transfer << (faults.garbageMax > 0 ? noise() : QByteArray()) + SimReplyWriter::line(text);
    kick();
}

void SimMeter::sendBlock(int sequence, const QByteArray &data, int blockIndex) {
    if (!running())
        return;
    const bool badSum = blockIndex == faults.badChecksumBlock;
    // Sequence 3 goes out as 10 and 250 as 1; the checksum covers the data alone and stays valid.
    if (blockIndex == faults.badSequenceBlock)
        sequence = (sequence + 7) % 256;
    m_transfer << SimReplyWriter::block(sequence, data, badSum);
    kick();
}

void SimMeter::sendRaw(const QByteArray &bytes) {
    if (!running() || bytes.isEmpty() || faults.lineQuiet)
        return;
    m_output.append(bytes);
    kick();
}

void SimMeter::sendUnpaced(const QByteArray &bytes) {
    if (!running() || bytes.isEmpty() || faults.lineQuiet)
        return;
    // Appended behind what already waits in m_output, so the order of bytes is kept; the waiting
    // bytes leave unpaced as well.
    m_output.append(bytes);
    onWritable();
}

int SimMeter::byteRate() const {
    static constexpr int speeds[3] = {115200, 230400, 256000};
    // Speed code 0 gives 11520 bytes a second; codes outside 0 to 2 are clamped.
    return speeds[qBound(0, device.connect.speed, 2)] / 10; // start, 8 data bits, stop
}

qsizetype SimMeter::pendingOutput() const {
    qsizetype n = m_output.size();
    for (const QByteArray &piece : m_transfer)
        n += piece.size();
    return n;
}

namespace {
constexpr int PacedBurstMs = 16;
}

// Needs a running meter, since m_chunkTimer is null otherwise.
void SimMeter::kick() {
    if (!m_chunkTimer->isActive()) {
        // Output that begins after a pause is paced from now on.
        m_paceClock.restart();
        m_paceSent = 0;
    }
    if (paced() || !m_transfer.isEmpty()) {
        // A running timer is left alone; restarting it with each new reply would keep pushing the
        // next burst back.
        if (!m_chunkTimer->isActive())
            // Paced output leaves in the bursts a USB serial chip hands over (its 16 ms latency timer).
            m_chunkTimer->start(pace > 0 ? PacedBurstMs : 0);
        return;
    }
    onWritable();
}

void SimMeter::flushSome() {
    if (!running()) {
        if (m_chunkTimer)
            m_chunkTimer->stop();
        return;
    }
    // Paced output writes all that is due by now, piece after piece, so that a tick's granularity does not
    // slow the line below its rate; random chunks stay one per tick.
    for (;;) {
        // The next piece of a download only when everything said before it is out.
        if (m_output.isEmpty() && !m_transfer.isEmpty() && (!transferGate || transferGate()))
            m_output = m_transfer.takeFirst();
        // Also reached while transferGate holds the download; the next kick() starts the timer
        // again.
        if (m_output.isEmpty()) {
            m_chunkTimer->stop();
            return;
        }
        qsizetype n = m_output.size();
        if (faults.chunkMax > 0)
            n = qMin<qsizetype>(n, 1 + qsizetype(m_rng.bounded(quint32(faults.chunkMax))));
        if (pace > 0) {
            // At 11520 bytes a second and pace 1, 184 bytes are due after 16 ms and 368 after 32
            // ms, so the second tick may write 184 more. A late tick catches up by itself.
            const double due = double(m_paceClock.nsecsElapsed()) * 1e-9 * byteRate() / pace;
            n = qMin<qsizetype>(n, qsizetype(due) - m_paceSent);
            if (n <= 0)
                return;
        }
        const ssize_t w = ::write(m_master, m_output.constData(), size_t(n));
        // The unwritten bytes stay in m_output and the timer, still running, tries again.
        if (w <= 0)
            return;
        m_output.remove(0, qsizetype(w));
        bytesSent += w;
        m_paceSent += w;
        if (w < n || pace <= 0 || faults.chunkMax > 0)
            return;
    }
}

void SimMeter::onWritable() {
    while (running() && !m_output.isEmpty()) {
        const ssize_t w = ::write(m_master, m_output.constData(), size_t(m_output.size()));
        if (w <= 0)
            break;
        m_output.remove(0, qsizetype(w));
        bytesSent += w;
    }
    // While the chunk timer runs it empties the queue; the notifier would write past its pacing.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_output.isEmpty() && !m_chunkTimer->isActive());
}

void SimMeter::later(int ms, std::function<void()> action) {
    // A meter stopped and started again within the pause counts as running, so the action still
    // happens; SimSession::reset() guards against that with its generation count.
    QTimer::singleShot(ms, this, [this, action = std::move(action)] {
        if (running())
            action();
    });
}

void SimMeter::sendStartupLines() {
    sendLine(QStringLiteral("starting"));
    // Only the variant's last digit is printed: 2145 gives "M214.5".
    sendLine(QStringLiteral("ORMEL M214.%1 V%2").arg(device.variant % 10).arg(device.firmware));
}
