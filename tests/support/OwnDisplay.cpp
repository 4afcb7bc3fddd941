#include "support/OwnDisplay.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <xcb/xcb.h>

OwnDisplay::OwnDisplay() {
    // It picks a free display and writes its number once it takes clients. It never resets: by default the server
    // starts over whenever its last client leaves (each look at the windows is a client of its own), and a program
    // connecting meanwhile is turned away.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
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

QByteArray OwnDisplay::xwininfo(const QStringList &arguments) const {
    QProcess info;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("DISPLAY"), m_name);
    info.setProcessEnvironment(pe);
    info.start(QStringLiteral("xwininfo"), arguments);
    if (!info.waitForFinished(EventWaitMs))
        return {};
    return info.readAllStandardOutput();
}

namespace {

// A line of the tree: window id, "title": ("name" "class") geometry.
QRegularExpression treeLine(const QString &title) {
    return QRegularExpression(QStringLiteral("^\\s*(0x[0-9a-f]+) \"") + QRegularExpression::escape(title) +
                                  QStringLiteral("\":"),
                              QRegularExpression::MultilineOption);
}

} // namespace

bool OwnDisplay::hasWindow(const QString &title) const {
    const QByteArray tree = xwininfo({QStringLiteral("-root"), QStringLiteral("-tree")});
    return treeLine(title).match(QString::fromUtf8(tree)).hasMatch();
}

QList<quint32> OwnDisplay::shownIds(const QString &title) const {
    QList<quint32> ids;
    const QString tree = QString::fromUtf8(xwininfo({QStringLiteral("-root"), QStringLiteral("-tree")}));
    for (auto it = treeLine(title).globalMatch(tree); it.hasNext();) {
        const QString id = it.next().captured(1);
        if (xwininfo({QStringLiteral("-id"), id}).contains("Map State: IsViewable"))
            ids.append(id.toUInt(nullptr, 16));
    }
    return ids;
}

int OwnDisplay::shownWindows(const QString &title) const {
    return int(shownIds(title).size());
}

bool OwnDisplay::shown(quint32 id) const {
    return xwininfo({QStringLiteral("-id"), QString::number(id)}).contains("Map State: IsViewable");
}

bool OwnDisplay::answerWithReturn(const QString &title) const {
    const QList<quint32> ids = shownIds(title);
    if (ids.size() != 1)
        return false;
    const quint32 id = ids.front();
    QDeadlineTimer deadline(EventWaitMs);
    while (!deadline.hasExpired()) {
        if (!pressReturn(id))
            return false;
        if (QTest::qWaitFor([&] { return !shown(id); }, 500))
            return true;
    }
    return false;
}

bool OwnDisplay::pressReturn(quint32 id) const {
    xcb_connection_t *c = xcb_connect(m_name.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Given the focus first, as a click gives it: a window that has just shown, or the one a closed window leaves
    // behind, may not have it yet, and the program takes keys for its focus window.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
    constexpr xcb_keycode_t Return = 36; // of the server's standard key map
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t e{};
        e.response_type = type;
        e.detail = Return;
        e.time = XCB_CURRENT_TIME;
        e.root = root;
        e.event = id;
        e.same_screen = 1;
        xcb_send_event(c, 1, id, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char *>(&e));
    }
    const bool sent = xcb_flush(c) > 0;
    xcb_disconnect(c);
    return sent;
}
