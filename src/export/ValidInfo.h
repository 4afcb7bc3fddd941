#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

struct CoreContext;
struct DeviceStateRecord;
class DigestProgress;

// The ".ValidInfo" sidecar beside an export file: an INI file with section "Info" that records the
// device connected at export time, its firmware, the export time and the program version, and binds
// them to the export file's content by a digest (ContentVerification).
class ValidInfo {
public:
    ValidInfo(CoreContext &ctx, const DeviceStateRecord &device)
        : m_ctx(ctx), m_device([&device]() -> const DeviceStateRecord & { return device; }) {}
    // The device is asked for at each write (the export's copy while an export runs).
    ValidInfo(CoreContext &ctx, std::function<const DeviceStateRecord &()> device)
        : m_ctx(ctx), m_device(std::move(device)) {}

    // The digest's secret start; the same text for writer and checker (a withheld value).
    QString Preset;
    // "1.4.2": the program's major, minor and revision numbers.
    QString ProgramVersion;
    // The local time of writing.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    // Receives the file digest's progress with MeasurementEntry (the storage-file index being exported).
    DigestProgress *EndPoint = nullptr;
    qint16 MeasurementEntry = 0;
    // Lets window events run during a long file digest; none when empty.
    std::function<void()> EventPump;

    static QString SidecarName(const QString &exportFile) { return exportFile + QStringLiteral(".ValidInfo"); }
    // The device text of "MeasurementDevice", by type with the hardware revision appended.
    static QString DeviceText(const DeviceStateRecord &device);

    // Writes the sidecar fresh under a temporary name and puts it in place when complete: 1. On any
    // failure no sidecar is left (an older one is removed too), the failure is logged and one message
    // names the file: 0.
    qint16 WriteValidInfoFile(const QString &FileName);
    // 1 when a sidecar existed and was deleted; a sidecar that cannot be deleted stays: 0.
    qint16 DeleteValidInfoFile(const QString &FileName);
    // 1 when the sidecar's ContentVerification equals the digest of its values and the export file.
    qint16 CheckValidInfoFile(const QString &FileName);

private:
    CoreContext &m_ctx;
    std::function<const DeviceStateRecord &()> m_device;
};
