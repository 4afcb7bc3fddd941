#pragma once

#include <QString>
#include <array>

// Writes the device configuration backup file: serial number, flash size, option bits and the gain and
// offset of the six calibration channels. The texts are written as the caller set them; the program never
// reads the file back.
class cXMLDeviceConfiguration {
public:
    QString SerialNumber;
    QString FlashSize = QStringLiteral("0");
    QString SoftwareOptions = QStringLiteral("0");
    QString XMLFileName = QStringLiteral("C:\\tmp.xml");
    qint16 ErrorMode = 0; // kept for callers; writing does not consult it

    // Channel 0 to 5; any other index throws std::out_of_range.
    QString &ChannelGain(int channel);
    QString &ChannelOffset(int channel);
    const QString &ChannelGain(int channel) const;
    const QString &ChannelOffset(int channel) const;

    // Writes XMLFileName in UTF-16, replacing an existing file; 0 when saved. A failure throws
    // std::runtime_error for the caller to handle.
    qint16 SaveDeviceConfiguration();

    static constexpr const char *Version = "1.0.0";
    static constexpr int ChannelCount = 6;

private:
    std::array<QString, ChannelCount> m_gain{"1.0", "1.0", "1.0", "1.0", "1.0", "1.0"};
    std::array<QString, ChannelCount> m_offset{"0.0", "0.0", "0.0", "0.0", "0.0", "0.0"};
};
