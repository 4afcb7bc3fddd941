#include "meter-sim/SimSession.h"

#include "meter-sim/SimMeter.h"

#include <QFile>

#include <algorithm>
#include <iterator>

// The kernel's termios2 carries the speed as a number, custom speeds (256000) included.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

SimSession::SimSession(SimMeter &sim) : QObject(&sim), m_sim(sim) {
    setObjectName(QStringLiteral("session"));
    // Runs before the command table: a deaf meter takes the command off the line unanswered.
    connect(&sim, &SimMeter::commandReceived, this, &SimSession::heard);
}

SimSession::~SimSession() {
    detach();
}

int SimSession::clientSpeed() const {
    if (m_slaveFd < 0)
        return 0;
    termios2 tio{};
    if (::ioctl(m_slaveFd, TCGETS2, &tio) != 0)
        return 0;
    return int(tio.c_ospeed);
}

bool SimSession::speedsAgree() const {
    // Only a line set to another of the meter's own speeds garbles; a test that writes to the raw
    // pseudo-terminal (at its default speed) is always heard.
    const int speed = clientSpeed();
    return speed == Speeds[qBound(0, m_sim.device.connect.speed, 2)] ||
           std::find(std::begin(Speeds), std::end(Speeds), speed) == std::end(Speeds);
}

void SimSession::heard(const QString &line) {
    if (!plugged() && m_sim.running())
        attach(); // started outside replug()
    if (line.section(u' ', 0, 0, QString::SectionSkipEmpty).toLower() != m_armed)
        m_armed.clear(); // the confirming command must follow at once
    const bool deaf = m_resetting || (checkSpeed && !speedsAgree());
    if (deaf) {
        if (!m_deaf)
            m_savedSilence = m_sim.faults.silenceAfter;
        m_deaf = true;
        m_sim.faults.silenceAfter = int(m_sim.commandLog.size()) - 1;
    } else if (m_deaf) {
        m_sim.faults.silenceAfter = m_savedSilence;
        m_deaf = false;
    }
}

void SimSession::reset() {
    m_sim.sendLine(QStringLiteral("rst"));
    m_resetting = true;
    m_armed.clear();
    m_sim.device.connect.speed = 0;
    keyLock = 0;
    const int generation = ++m_resetGeneration;
    m_sim.later(resetMs, [this, generation] {
        if (generation != m_resetGeneration)
            return;
        m_resetting = false;
        m_sim.sendStartupLines();
    });
}

void SimSession::configurationCommand(const QString &keyword) {
    // A configuration write or reset must be asked for twice in a row; the first only gets " ?".
    if (withholdConfirmation || m_armed != keyword) {
        m_armed = withholdConfirmation ? QString() : keyword;
        m_sim.sendLine(keyword + QStringLiteral(" ?"));
        return;
    }
    m_armed.clear();
    m_sim.later(confirmationMs, [this, keyword] {
        // The state that "cflash" reports: 3 written, 0 reset to the factory values.
        if (keyword == QLatin1String("wdc")) {
            ++configurationWrites;
            m_sim.device.connect.configurationFlash = 3;
        } else {
            ++configurationResets;
            m_sim.device.connect.configurationFlash = 0;
        }
        m_sim.sendLine(keyword + QStringLiteral(" ok"));
    });
}

void SimSession::setLinkPath(const QString &path) {
    if (!m_linkPath.isEmpty())
        QFile::remove(m_linkPath);
    m_linkPath = path;
    if (m_sim.running())
        attach();
}

QString SimSession::portPath() const {
    return m_linkPath.isEmpty() ? m_sim.slavePath() : m_linkPath;
}

bool SimSession::plugged() const {
    return m_slaveFd >= 0;
}

void SimSession::attach() {
    detach();
    if (!m_sim.running())
        return;
    const QByteArray slave = m_sim.slavePath().toLocal8Bit();
    m_slaveFd = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (!m_linkPath.isEmpty()) {
        QFile::remove(m_linkPath);
        QFile::link(m_sim.slavePath(), m_linkPath);
    }
}

void SimSession::detach() {
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    m_slaveFd = -1;
    if (!m_linkPath.isEmpty())
        QFile::remove(m_linkPath);
}

void SimSession::unplug() {
    detach();
    m_sim.stop();
    // Whatever the meter was about to say is lost with the line; it keeps running on its battery.
    m_armed.clear();
    ++m_resetGeneration;
    m_resetting = false;
}

bool SimSession::replug() {
    if (!m_sim.start())
        return false;
    attach();
    return true;
}

SimSession &simSession(SimMeter &sim) {
    auto *session = sim.findChild<SimSession *>(QStringLiteral("session"), Qt::FindDirectChildrenOnly);
    return session ? *session : *new SimSession(sim);
}

void registerSessionCommands(SimMeter &sim) {
    SimSession &session = simSession(sim);
    // The key lock is kept on top of the plain confirmation.
    sim.registerCommand(
        "ldk", [&session, plain = sim.commandHandler("ldk")](SimMeter &s, const QString &kw, const QStringList &args) {
            bool ok = false;
            const int lock = args.value(0).toInt(&ok);
            if (ok)
                session.keyLock = lock;
            if (plain)
                plain(s, kw, args);
            else
                s.sendLine(kw);
        });
    sim.registerCommand("rst", [&session](SimMeter &, const QString &, const QStringList &) { session.reset(); });
    for (const char *kw : {"wdc", "rdc"})
        sim.registerCommand(
            kw, [&session](SimMeter &, const QString &k, const QStringList &) { session.configurationCommand(k); });
}
