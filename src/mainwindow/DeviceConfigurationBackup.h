#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>

struct DeviceStateRecord;
struct LocalFileContext;
struct JobSteps;

// The two records of the device's configuration that the configuration write keeps once the device
// confirmed it: a dated text block appended to the device's configuration log, and the backup XML file.
// Both end silently at the first failure.
void WriteDeviceConfigurationLog(const LocalFileContext &lf, const DeviceStateRecord &state);
void SaveDeviceConfigurationFile(const LocalFileContext &lf, const DeviceStateRecord &state);
// The two as the configuration write's job steps; files gives the local-file context at the time.
void OfferConfigurationSteps(JobSteps &steps, std::function<LocalFileContext()> files, const DeviceStateRecord &state);

// The lines of one log block (the leading empty line and the date line included), numbers in the locale's
// format.
QStringList DeviceConfigurationLogBlock(const DeviceStateRecord &state, const QString &dateTime, const QLocale &locale);
// The analog voltage in volts as the device reports it: a raw ADC count on types below 2144, mV above.
double AnalogVoltageVolts(int deviceType, int raw);
