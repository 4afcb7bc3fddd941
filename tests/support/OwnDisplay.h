#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A display of the test's own (Xvfb), on which the windows a program shows are listed by their titles, as a
// window manager sees them. It goes away with the object.
class OwnDisplay {
public:
    OwnDisplay();
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay &) = delete;
    OwnDisplay &operator=(const OwnDisplay &) = delete;

    // False where Xvfb is not installed.
    static bool available();
    bool ready() const { return !m_name.isEmpty(); }
    bool running() const { return m_server.state() == QProcess::Running; }
    // What the server wrote to its error output, to tell why it is not ready.
    QByteArray errors();

    // No session bus belongs to the display: a program searching for one leaves libdbus's buffers to the leak
    // check, so the search is turned off unless the test looks at just that.
    enum class SessionBus { Off, Searched };
    // Points a program's environment at the display.
    void use(QProcessEnvironment &pe, SessionBus bus = SessionBus::Off) const;
    // True when a window of exactly this title is on the display.
    bool hasWindow(const QString &title) const;
    // How many windows of exactly this title are shown (mapped), hidden ones not counted.
    int shownWindows(const QString &title) const;
    // Answers the one shown window of this title with Return, as a user does: pressed again while the window stays,
    // since a key that comes before the window has taken the focus is lost. True once the window has gone; false
    // when not exactly one shows, or it stays.
    bool answerWithReturn(const QString &title) const;

private:
    QList<quint32> shownIds(const QString &title) const;
    bool shown(quint32 id) const;
    bool pressReturn(quint32 id) const;
    QByteArray xwininfo(const QStringList &arguments) const;

    QProcess m_server;
    QString m_name;
};
