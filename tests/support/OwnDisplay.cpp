#include "support/OwnDisplay.h"
#include "support/WaitFor.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

OwnDisplay::OwnDisplay() {
    // It picks a free display and writes its number once it takes clients.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24")});
    if (m_server.waitForStarted(EventWaitMs) &&
        QTest::qWaitFor([&] { return m_server.canReadLine() || m_server.state() != QProcess::Running; }, 60000) &&
        m_server.canReadLine())
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine()).trimmed();
}

OwnDisplay::~OwnDisplay() {
    m_server.terminate();
    m_server.waitForFinished(10000);
}

bool OwnDisplay::available() {
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

QByteArray OwnDisplay::errors() {
    return m_server.readAllStandardError();
}

void OwnDisplay::use(QProcessEnvironment &pe, SessionBus bus) const {
    pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    pe.insert(QStringLiteral("DISPLAY"), m_name);
    if (bus == SessionBus::Off)
        pe.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
}

bool OwnDisplay::hasWindow(const QString &title) const {
    QProcess list;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("DISPLAY"), m_name);
    list.setProcessEnvironment(pe);
    list.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!list.waitForFinished(EventWaitMs))
        return false;
    // A line of the tree: window id, "title": ("name" "class") geometry.
    const QRegularExpression line(QStringLiteral("^\\s*0x[0-9a-f]+ \"") + QRegularExpression::escape(title) +
                                      QStringLiteral("\":"),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(list.readAllStandardOutput())).hasMatch();
}
