#pragma once

#include <QtGlobal>
#include <span>

// A spectrum display control of the main window (third-octave or octave), as the session drives it.
class SpectrumDisplay {
public:
    virtual ~SpectrumDisplay() = default;
    virtual int MonitorInterval() const = 0;
    virtual void SetMonitorInterval(int code) = 0;
    virtual int DataSource() const = 0;
    // Band levels in hundredths of a dB; 0 when the number of values does not fit.
    virtual int SetData(int source, std::span<const qint16> levels) = 0;
};
