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

    // The window's parts that the session monitor and the reply intake refresh.
    virtual void DisplayRadarBar(int /*step*/) {}
    virtual void UpdateMainTabs() {}
    virtual void DisplayStorageState() {}
    virtual void DisplayPrinterState() {}
    virtual void ClearDeviceInformation() {}
    virtual void SetupUserInterface(int /*deviceType*/) {}
    virtual void SetConnectionPicture(int /*number*/) {}
    // The tool buttons' pictures and the measurement commands' entries by the device state.
    virtual void UpdateStopButton(int /*deviceState*/) {}
    virtual void UpdateStartPauseButton(int /*deviceState*/) {}
    virtual void UpdateRecordButton() {}
    virtual void SetStopCommand(int /*condition*/, bool /*enable*/) {}
    virtual void SetStartCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetContinueCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetPauseCommand(int /*deviceState*/, bool /*enable*/) {}
    virtual void SetExportCommand(int /*condition*/, bool /*enable*/) {}
    virtual void EnableFileCommands(bool /*enable*/) {}
};
