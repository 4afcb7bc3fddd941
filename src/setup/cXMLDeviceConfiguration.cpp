/*
 * Builds the device configuration document from the texts held in the object and writes it to
 * XMLFileName as UTF-16. Callers fill the public fields and, through the ChannelGain and
 * ChannelOffset accessors, the calibration texts, then call SaveDeviceConfiguration; texts not set
 * go out with their defaults. A wrong channel index and a failed write both leave as exceptions.
 */
#include "setup/cXMLDeviceConfiguration.h"

#include "platform/FileSystem.h"

#include <pugixml.hpp>
#include <stdexcept>

namespace {

void addDeviceText(pugi::xml_node parent, const char *name, const QString &text) {
    pugi::xml_node el = parent.append_child(name);
    // An empty text leaves the element in place without content, so a reader of the file still
    // finds it.
    if (!text.isEmpty())
        el.text().set(text.toUtf8().constData());
}

struct DeviceByteWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), qsizetype(size)); }
};

size_t channelIndex(int channel) {
    if (channel < 0 || channel >= cXMLDeviceConfiguration::ChannelCount)
        throw std::out_of_range("calibration channel");
    return size_t(channel);
}

} // namespace

// Returns a reference into the array, so callers set a gain by assigning to the result.
QString &cXMLDeviceConfiguration::ChannelGain(int channel) {
    return m_gain[channelIndex(channel)];
}

QString &cXMLDeviceConfiguration::ChannelOffset(int channel) {
    return m_offset[channelIndex(channel)];
}

const QString &cXMLDeviceConfiguration::ChannelGain(int channel) const {
    return m_gain[channelIndex(channel)];
}

const QString &cXMLDeviceConfiguration::ChannelOffset(int channel) const {
    return m_offset[channelIndex(channel)];
}

qint16 cXMLDeviceConfiguration::SaveDeviceConfiguration() {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-16";
    pugi::xml_node root = doc.append_child("DeviceConfiguration");
    addDeviceText(root, "Version", QString::fromLatin1(Version));
    addDeviceText(root, "SerialNumber", SerialNumber);
    addDeviceText(root, "FlashSize", FlashSize);
    addDeviceText(root, "SoftwareOptions", SoftwareOptions);
    pugi::xml_node channels = root.append_child("ChannelCalibration");
    for (int n = 0; n < ChannelCount; ++n) {
        // The channel number is part of the element name: Channel_0 to Channel_5.
        pugi::xml_node ch = channels.append_child(("Channel_" + std::to_string(n)).c_str());
        addDeviceText(ch, "ChannelGain", m_gain[size_t(n)]);
        addDeviceText(ch, "ChannelOffset", m_offset[size_t(n)]);
    }

    DeviceByteWriter bytes;
    doc.save(bytes, "", pugi::format_raw | pugi::format_write_bom, pugi::encoding_utf16_le);
    if (!WriteFileAtomically(XMLFileName, bytes.out))
        throw std::runtime_error("device configuration file not written");
    return 0;
}
