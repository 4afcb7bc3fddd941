#include "export/ValidInfo.h"

#include "core/CoreContext.h"
#include "core/Helpers.h"
#include "core/IniProfile.h"
#include "core/cMD5.h"
#include "link/DeviceState.h"
#include "platform/Ansi.h"
#include "platform/FileSystem.h"
#include "platform/Prompts.h"
#include "records/ProgramName.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr const char *kSection = "Info";
// The keys the digest covers, in its order.
constexpr const char *kDigestKeys[] = {"MeasurementDevice", "Firmware", "SerialNumber", "ExportTime", "Fieldbench"};

QByteArray trimBlanks(const QByteArray &text) {
    qsizetype b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return text.mid(b, e - b);
}

} // namespace

QString ValidInfo::DeviceText(const DeviceStateRecord &device) {
    switch (device.DeviceType) {
    case 2141:
    case 2143:
        return QStringLiteral("ORMEL M214-Kerno,") + device.HardwareRevision.Value;
    case 2142:
    case 2145:
        return QStringLiteral("ORMEL M214-KernoNMS,") + device.HardwareRevision.Value;
    case 2144:
        return QStringLiteral("ORMEL M214-KernoPlus,") + device.HardwareRevision.Value;
    default:
        return QStringLiteral("Unknown");
    }
}

qint16 ValidInfo::WriteValidInfoFile(const QString &FileName) {
    const QString sidecar = SidecarName(FileName);
    QString failure;
    try {
        const DeviceStateRecord &device = m_device();
        QList<std::pair<const char *, QString>> values;
        values.append({"MeasurementDevice", DeviceText(device)});
        if (device.FirmwareVersion.Received != StateFalse) {
            QString firmware = device.FirmwareVersionText;
            if (device.FirmwareBuild.Received != StateFalse)
                firmware += QStringLiteral(",Build ") + QString::number(device.FirmwareBuild.Value);
            values.append({"Firmware", firmware});
        }
        if (device.DeviceSerialNumber.Received != StateFalse)
            values.append({"SerialNumber", QString::number(device.DeviceSerialNumber.Value)});
        values.append({"ExportTime", Clock().toString(QStringLiteral("yyyyMMddHHmmss"))});
        values.append({"Fieldbench", ProgramVersion});

        // The digest input holds each value as the sidecar stores it and the checker reads it back:
        // in the ANSI code page, without surrounding blanks; an empty value is left out of both.
        QByteArray input = toAnsi(Preset);
        // Built in memory and written once: one sync, and a failure leaves no part of it behind.
        QByteArray text;
        for (const auto &[key, value] : values) {
            const QByteArray stored = trimBlanks(toAnsi(value));
            if (stored.isEmpty())
                continue;
            WriteProfileStringTo(text, kSection, key, stored);
            input += stored + ',';
        }
        cMD5 fileDigest;
        fileDigest.SetResponseEndPoint(EndPoint);
        fileDigest.SetMeasurementEntry(MeasurementEntry);
        fileDigest.SetEventPump(EventPump);
        input += fileDigest.DigestFileToHexStr(FileName).toLatin1();
        const QString verification = cMD5().DigestArrayToHexStr(input);
        WriteProfileStringTo(text, kSection, "ContentVerification", verification.toLatin1());
        if (QString why; !WriteFileAtomically(sidecar, text, &why))
            throw RunTimeError(75, why.isEmpty() ? QStringLiteral("Path/File access error") : why);
        return 1;
    } catch (const RunTimeError &e) {
        failure = QStringLiteral("%1 (%2)").arg(e.Number).arg(e.Description);
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    // A sidecar that does not match its export file would only mislead: none is left. Whatever is no file
    // there is not the program's to remove.
    RemoveWritableFile(sidecar);
    if (m_ctx.ApplicationState == 0) {
        m_ctx.WriteLog(QStringLiteral("mDataExport.WriteValidInfoFile: ") +
                       m_ctx.UserPath(failure + QStringLiteral(": ") + sidecar));
        if (m_ctx.prompts)
            m_ctx.prompts->MsgBox(QStringLiteral("The validity file could not be written:\n") +
                                      m_ctx.UserPath(sidecar) +
                                      QStringLiteral("\n\nThe export file has no validity file."),
                                  Prompts::vbExclamation, QString::fromLatin1(FieldbenchProgramName));
    }
    return 0;
}

qint16 ValidInfo::DeleteValidInfoFile(const QString &FileName) {
    const QString sidecar = SidecarName(FileName);
    // Like the original's delete without force: a read-only sidecar stays.
    if (!RemoveWritableFile(sidecar))
        return 0;
    SafeDoEvents(m_ctx);
    return 1;
}

qint16 ValidInfo::CheckValidInfoFile(const QString &FileName) {
    try {
        const QString sidecar = SidecarName(FileName);
        QByteArray input = toAnsi(Preset);
        // Built in memory and written once: one sync, and a failure leaves no part of it behind.
        QByteArray text;
        for (const char *key : kDigestKeys) {
            const QByteArray value = ReadProfileString(sidecar, kSection, key);
            if (!value.isEmpty())
                input += value + ',';
        }
        cMD5 fileDigest;
        fileDigest.SetEventPump(EventPump);
        input += fileDigest.DigestFileToHexStr(FileName).toLatin1();
        const QByteArray expected = cMD5().DigestArrayToHexStr(input).toLatin1();
        const QByteArray stored = ReadProfileString(sidecar, kSection, "ContentVerification");
        return !stored.isEmpty() && stored == expected ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
