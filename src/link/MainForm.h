#pragma once

#include <QString>
#include <QVariant>

// The main window's procedures that the link, session and storage code call by name.
// Default bodies do nothing, so tests implement only what they record.
class MainForm {
public:
    virtual ~MainForm() = default;

    // Announcements of the reply handlers: the arguments first, then the code.
    virtual void LatestDataArgument(const QVariant &) {}
    virtual void LatestDataArgument2(const QVariant &) {}
    virtual void LatestData(int /*code*/) {}
    virtual void LatestError(int /*code*/) {}

    // The receive event hands over here; the intake runs the interpreter.
    virtual void NewCommunicationData() {}

    // Returns 1 (integer) when a default folder setting is missing, else -1 (True) or 0 (False).
    virtual int InitForm() { return -1; }

    virtual void DisplayErrorMessage(const QString &) {}
    virtual void DisplayProgressBar(int /*value*/, int /*maximum*/) {}
    virtual void DisplayTempFileState() {}
    virtual void DisplayStorageFileTime() {}

    // The user name that new measurement information starts with.
    virtual QString DefaultUserName() const { return {}; }
    // The session monitor's timer; older firmware needs it off while a data transfer runs.
    virtual void SetTimer1Enabled(bool /*enabled*/) {}
};
