/*
 * Saves a device configuration into a temporary folder and compares the raw text on disk with the
 * expected XML, so encoding, element order and escaping are all covered. The failure paths come
 * last: a channel index out of range and a target that cannot be opened both throw.
 */
#include "setup/cXMLDeviceConfiguration.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives a null string both when the file cannot be opened and when it lacks the FF FE byte order
// mark, so either makes the text checks fail. The mark is cut off before decoding.
QString utf16File(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (!bytes.startsWith("\xff\xfe"))
        return {};
    QStringDecoder decode(QStringDecoder::Utf16LE);
    return QString(decode(bytes.mid(2)));
}

} // namespace

TEST(DeviceConfigurationXml, WritesItsDefaultsAndTextsUnchanged) {
    QTemporaryDir dir;
    cXMLDeviceConfiguration config;
    EXPECT_EQ(config.XMLFileName, QStringLiteral("C:\\tmp.xml"));
    config.XMLFileName = dir.path() + QStringLiteral("/defaults.xml");
    // Channel 5 is the last one accepted; index 6 throws below. The outer spaces must survive and
    // the three special characters must come out escaped.
    config.ChannelOffset(5) = QStringLiteral(" <x&y> ");
    EXPECT_EQ(config.SaveDeviceConfiguration(), 0);
    const QString text = utf16File(config.XMLFileName);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><DeviceConfiguration>"
                                               "<Version>1.0.0</Version><SerialNumber/><FlashSize>0</FlashSize>"
                                               "<SoftwareOptions>0</SoftwareOptions><ChannelCalibration><Channel_0>"
                                               "<ChannelGain>1.0</ChannelGain><ChannelOffset>0.0</ChannelOffset>")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<ChannelOffset> &lt;x&amp;y&gt; </ChannelOffset></Channel_5>")));

    EXPECT_THROW(config.ChannelGain(6), std::out_of_range);
    config.XMLFileName = dir.path() + QStringLiteral("/missing/folder.xml");
    EXPECT_THROW(config.SaveDeviceConfiguration(), std::runtime_error);
}
