#pragma once

#include "link/BandDisplay.h"

#include <QString>
#include <QtGlobal>
#include <span>

class QTimer;

// A timer of the main window as the session code drives it: interval, on/off and the Tag text that
// marks a running tick. The plain object only keeps the state (tests tick by hand); QtSessionTimer
// runs a real timer that calls a tick function.
class SessionTimer {
public:
    virtual ~SessionTimer() = default;

    virtual void SetInterval(int ms) { m_interval = ms; }
    int Interval() const { return m_interval; }
    virtual void SetEnabled(bool on) { m_enabled = on; }
    bool Enabled() const { return m_enabled; }

    QString Tag; // "1" while a tick runs

protected:
    int m_interval = 100;
    bool m_enabled = false;
};

// What the session needs of one entry of the discovered device list.
struct SessionDevice {
    QString FtdiSerial;   // "NonePlugAndPlay" for a fixed-list entry, empty for the stored-port fallback
    QString ModelVariant; // "214.1" .. "214.5"; empty when not known
    int ComPortNumber = 0;

    // Fixed-list and fallback entries carry no FTDI serial of a real chip.
    bool HasFtdiSerial() const { return !FtdiSerial.isEmpty() && FtdiSerial != QLatin1String("NonePlugAndPlay"); }
};

// The discovery's device list and selection as the session monitor reads and re-finds them.
class DeviceDirectory {
public:
    virtual ~DeviceDirectory() = default;

    virtual int SelectedDevice() const = 0;
    virtual void SetSelectedDevice(int index) = 0;
    // The entries 1..n; entry 0 is never used.
    virtual int DeviceCount() const = 0;
    // False when index lies outside 1..DeviceCount().
    virtual bool DeviceEntry(int index, SessionDevice &entry) const = 0;
    // Re-enumerates the attached devices, replacing the list; the number found.
    virtual int GetDeviceList() = 0;
    // The list before an enumeration, to put back when the selected device is not in the new one.
    virtual void SaveDeviceList() = 0;
    virtual void RestoreDeviceList() = 0;
};

// No device discovered: the session monitor waits (the program before its discovery is wired, or one that opens its
// port itself).
class NoDevices : public DeviceDirectory {
public:
    int SelectedDevice() const override { return 0; }
    void SetSelectedDevice(int) override {}
    int DeviceCount() const override { return 0; }
    bool DeviceEntry(int, SessionDevice &) const override { return false; }
    int GetDeviceList() override { return 0; }
    void SaveDeviceList() override {}
    void RestoreDeviceList() override {}
};

// What job 30 asks the numeric input dialog for.
struct NumericInputRequest {
    double Minimum = 0;
    double Maximum = 0;
    double Value = 0;
    QString Format;
    QString Description;
};
