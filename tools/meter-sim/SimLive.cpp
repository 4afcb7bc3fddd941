#include "meter-sim/SimLive.h"

#include "meter-sim/SimMeter.h"

#include <QStringList>
#include <cmath>
#include <cstring>

namespace {

constexpr int ValueCount = 31;
constexpr int StepsPerSecond = 8;
constexpr qint32 FastValues = (1 << 0) | (1 << 2) | (1 << 5) | (1 << 21); // Time, LAF(t), LAS(t), LCF(t)

bool isDuration(int n) {
    return n == 0 || (n >= 12 && n <= 14);
}

// "DDD:HH:MM:SS", with ".mmm" for a time between whole seconds.
QString durationText(qint32 ms) {
    const qint32 s = ms / 1000;
    QString t = QStringLiteral("%1:%2:%3:%4")
                    .arg(s / 86400, 3, 10, QChar(u'0'))
                    .arg(s / 3600 % 24, 2, 10, QChar(u'0'))
                    .arg(s / 60 % 60, 2, 10, QChar(u'0'))
                    .arg(s % 60, 2, 10, QChar(u'0'));
    if (ms % 1000)
        t += QStringLiteral(".%1").arg(ms % 1000, 3, 10, QChar(u'0'));
    return t;
}

QString levelText(qint32 tenths) {
    const qint32 a = std::abs(tenths);
    return QStringLiteral("%1%2.%3").arg(tenths < 0 ? "-" : "").arg(a / 10).arg(a % 10);
}

// The IEEE single as the meter sends it: eight hexadecimal digits, most significant byte first.
QString singleHex(float value) {
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return QStringLiteral("%1").arg(bits, 8, 16, QChar(u'0')).toUpper();
}

} // namespace

SimLive::SimLive(SimMeter &sim) : QObject(&sim), m_sim(sim) {
    m_clock.setInterval(125);
    connect(&m_clock, &QTimer::timeout, this, &SimLive::step);
    m_clock.start();
}

void SimLive::setClockRunning(bool running) {
    if (running)
        m_clock.start();
    else
        m_clock.stop();
}

int SimLive::firmware() const {
    // "1.44" or "2.30-C05": the version before any suffix.
    return int(std::lround(m_sim.device.firmware.section(u'-', 0, 0).toDouble() * 100));
}

bool SimLive::hasFastRecords() const {
    return firmware() >= 110;
}
bool SimLive::hasSpectra() const {
    return m_sim.device.variant == 2144 || m_sim.device.variant == 2145;
}
bool SimLive::hasRawLC() const {
    return m_sim.device.variant == 2144 || (m_sim.device.variant == 2145 && firmware() >= 110);
}

qint32 SimLive::ValueAt(int n, qint32 step) {
    if (n == 0)
        return step * 10 / StepsPerSecond;
    if (isDuration(n))
        return step / (4 * n); // grows slowly, by threshold
    // A level between 35 and 95 dB that moves from step to step, differently for each value.
    return 350 + 10 * n + (step * 37 + n * 11) % 300;
}

qint16 SimLive::BandAt(int i, qint32 second) {
    if (i == 0)
        return -1999;
    return qint16(2000 + 100 * i - (second * 13 + i * 7) % 500);
}

void SimLive::step() {
    if (!m_sim.running())
        return;
    // The clock is the meter's own: another meter at the port starts from its own.
    if (m_sim.device.serialNumber != m_meter) {
        m_meter = m_sim.device.serialNumber;
        m_step = -1;
        m_idleSteps = 0;
        m_stopped = true;
    }
    switch (m_sim.device.state) {
    case 11:
        if (m_stopped) {
            m_step = -1; // a new measurement starts at 0
            m_stopped = false;
        }
        ++m_step;
        m_idleSteps = 0;
        if (m_step % StepsPerSecond == 0) {
            sendRecord(true, true);
            sendSecondExtras(true);
        } else {
            if (hasFastRecords())
                sendRecord(false, true);
            // Spectra faster than once a second come between the seconds too.
            const int period = SpectrumPeriodSteps(spectrumInterval);
            if (period > 0 && m_step % period == 0)
                sendSpectrum(m_step / StepsPerSecond);
        }
        return;
    case 10:
        m_stopped = true; // the time stays shown until the next start
        break;
    default:
        break;
    }
    if (++m_idleSteps % StepsPerSecond == 0) {
        sendRecord(true, false);
        sendSecondExtras(false);
    }
}

QString SimLive::statusDigits(bool oneSecond, bool measuring) const {
    const int first = (overflowCode & 3) << 2 | (underrangeCode & 3);
    const int second = (marker ? 1 : 0) | (oneSecond ? 4 : 0) | (measuring ? 0 : 8);
    return QStringLiteral("%1%2").arg(first, 0, 16).arg(second, 0, 16).toUpper();
}

void SimLive::sendRecord(bool oneSecond, bool measuring) {
    const quint32 mask = oneSecond ? valueMask : valueMask & FastValues;
    if (valueMask == 0 || mask == 0)
        return;
    const qint32 step = qMax(m_step, 0);
    QStringList fields{QStringLiteral("mv"), statusDigits(oneSecond, measuring),
                       QStringLiteral("%1").arg(mask, 8, 16, QChar(u'0')).toUpper()};
    for (int n = 0; n < ValueCount; ++n) {
        if (!(mask & (1u << n)))
            continue;
        QString text = n == 0          ? durationText(step * 1000 / StepsPerSecond)
                       : isDuration(n) ? durationText(ValueAt(n, step) * 100)
                                       : levelText(ValueAt(n, step));
        if (n != 0 && (bracketedMask & (1u << n)))
            text = u'(' + text + u')';
        fields << text;
    }
    m_sim.sendLine(fields.join(u' '));
}

int SimLive::SpectrumPeriodSteps(int code) {
    // 3 = 125 ms, 4 = 250 ms, 5 = 500 ms, 6 = 1 s, 7 = 5 s ... 14 = 60 min; 0 (off) and 15 (result) none.
    static constexpr int steps[16] = {0, 0, 0, 1, 2, 4, 8, 40, 80, 240, 480, 2400, 7200, 14400, 28800, 0};
    return code >= 0 && code < 16 ? steps[code] : 0;
}

void SimLive::sendSpectrum(qint32 second) {
    if (!hasSpectra())
        return;
    // A 2144 in octave mode sends octaves; the 2145 always third octaves.
    const int bands = thirdOctave || m_sim.device.variant == 2145 ? 34 : 11;
    QString text;
    for (int i = 0; i < bands; ++i)
        text += QStringLiteral("%1").arg(quint16(BandAt(i, second)), 4, 16, QChar(u'0')).toUpper();
    m_sim.sendLine(QStringLiteral("od %1 0 %2").arg(spectrumSource, 0, 16).arg(text));
}

void SimLive::sendSecondExtras(bool measuring) {
    const qint32 step = qMax(m_step, 0);
    const qint32 second = step / StepsPerSecond;
    const int period = SpectrumPeriodSteps(spectrumInterval);
    // While measuring at the interval's steps; otherwise once a second while the output is on.
    if (period > 0 && (measuring ? step % period == 0 : true))
        sendSpectrum(second);
    if (rawLevels) {
        // Raw levels as powers: 10 x log10 gives the A and C level, 20 x log10 the C peak.
        const auto power = [](qint32 tenths) { return float(std::pow(10.0, tenths / 100.0)); };
        const auto pressure = [](qint32 tenths) { return float(std::pow(10.0, tenths / 200.0)); };
        QString line =
            QStringLiteral("rv %1 0 %2").arg(overflowCode > 0 ? 1 : 0).arg(singleHex(power(ValueAt(2, step))));
        if (hasRawLC())
            line += u' ' + singleHex(power(ValueAt(21, step)));
        line += u' ' + singleHex(pressure(ValueAt(7, step)));
        m_sim.sendLine(line);
    }
    if (measuring)
        m_sim.sendLine(QStringLiteral("cv %1 0 0").arg(statusDigits(true, true)));
}

void registerLiveCommands(SimMeter &sim) {
    auto *live = new SimLive(sim);
    // The setup commands are answered by the connect feature; the stream follows what they stored.
    for (const char *kw : {"smv", "gmv", "som", "smc"}) {
        const SimMeter::Handler previous = sim.commandHandler(QString::fromLatin1(kw));
        sim.registerCommand(kw, [live, previous](SimMeter &s, const QString &keyword, const QStringList &args) {
            if (previous)
                previous(s, keyword, args);
            const SimSetupModel &setup = s.device.connect.setup;
            live->valueMask = setup.liveValueMask & 0x7FFFFFFF;
            live->spectrumInterval = qMax(0, setup.spectrumMonitor);
            live->spectrumSource = setup.spectrumDisplayWeight;
            live->thirdOctave = setup.thirdOctave;
        });
    }
    // Raw levels on or off; the meter does not answer.
    sim.registerCommand("trv", [live](SimMeter &, const QString &, const QStringList &args) {
        live->rawLevels = args.value(0).toInt() != 0;
    });
}
