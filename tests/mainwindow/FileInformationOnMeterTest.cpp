#include "SetupMeter.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimStoredMeasurements.h"
#include "records/cXMLMeasurementInfo.h"

#include <gtest/gtest.h>

namespace {

// What the list, the file panel and the exports read of a stored file's information.
QStringList informationOf(const StorageFileRecord &f) {
    QStringList intervals;
    for (int code : f.StorageIntervals)
        intervals << QString::number(code);
    return {
        QStringLiteral("file %1 measurement %2").arg(f.FileID).arg(f.MeasurementID),
        QStringLiteral("intervals %1").arg(intervals.join(u' ')),
        QStringLiteral("percentages %1 %2 %3").arg(f.LAFnPercent[0]).arg(f.LAFnPercent[1]).arg(f.LAFnPercent[2]),
        QStringLiteral("thresholds %1 %2 %3").arg(f.PeakThreshold[0]).arg(f.PeakThreshold[1]).arg(f.PeakThreshold[2]),
        QStringLiteral("spectrum %1 %2").arg(f.ThirdOctaveSpectrum).arg(f.SpectrumWeighting),
        QStringLiteral("flags %1").arg(f.StorageFileFlags & (StatusListInfo | StatusFileInfo | StatusComplete))};
}

// A 2144 at 2.30 with three stored measurements whose device information comes 7 s late, after its give-up: the list
// comes before the firmware, which reads the information of its files (28 interval digits, the percentages). Nothing
// is read of it meanwhile; once the firmware is in, every file's information is what it is when the firmware comes at
// once.
TEST(FileInformationOnMeter, InformationThatCameBeforeTheFirmwareIsReadAsOnTime) {
    QStringList onTime;
    for (const int lateMs : {0, 7000}) {
        SCOPED_TRACE(lateMs);
        SetupMeter m;
        SimStoredMeasurements::of(m.sim).addDemoMeasurements();
        if (lateMs > 0)
            m.sim.faults.lateReplies.insert(QStringLiteral("gdi"), {lateMs, 3});
        m.sim.device.variant = 2144;
        m.sim.device.firmware = QStringLiteral("2.30");
        ASSERT_TRUE(m.launch());
        const DeviceStateRecord &s = m.state();
        const StorageFileList &files = m.program->Records().Storage.StorageFiles;
        auto allRead = [&] {
            if (files.size() != 4)
                return false;
            for (size_t i = 1; i < files.size(); ++i)
                if (!(files[i].StorageFileFlags & StatusFileInfo))
                    return false;
            return true;
        };
        bool readBeforeTheFirmware = false;
        bool listedBeforeTheFirmware = false;
        ASSERT_TRUE(waitFor(
            [&] {
                if (s.FirmwareVersion.Received == StateFalse) {
                    listedBeforeTheFirmware = listedBeforeTheFirmware || files.size() == 4;
                    for (size_t i = 1; i < files.size(); ++i)
                        readBeforeTheFirmware = readBeforeTheFirmware || (files[i].StorageFileFlags & StatusFileInfo);
                    return false;
                }
                return allRead();
            },
            EventWaitMs))
            << m.sim.commandLog.join('|').toStdString();
        EXPECT_FALSE(readBeforeTheFirmware);
        ASSERT_TRUE(m.pollsAnswered());
        // Late, the list came before the firmware, and its files' information was asked once, after it.
        EXPECT_EQ(listedBeforeTheFirmware, lateMs > 0);
        EXPECT_EQ(m.sim.commandLog.count(QStringLiteral("gsfi 1")), 1) << m.sim.commandLog.join('|').toStdString();
        QStringList shown;
        for (size_t i = 1; i < files.size(); ++i)
            shown << informationOf(files[i]);
        // The information files hold the meter's texts either way.
        for (size_t i = 1; i < files.size(); ++i) {
            cXMLMeasurementInfo info;
            info.XMLFileName = GetTmpMeasurementInfoXMLFileName(m.w().LocalFiles(), files, int(i));
            ASSERT_EQ(info.LoadMeasurementInfo(), 0) << info.XMLFileName.toStdString();
            shown << info.StorageIntervals() + u' ' + info.MeasurementConfiguration();
        }
        if (lateMs == 0) {
            onTime = shown;
            // The meter's own: the spectrum's interval after 28 digits, the percentages.
            EXPECT_EQ(files[1].StorageIntervals[30], 6);
            EXPECT_EQ(files[1].LAFnPercent, (std::array<int, 3>{5, 90, 1}));
            continue;
        }
        EXPECT_EQ(shown.join('\n').toStdString(), onTime.join('\n').toStdString());
    }
}

} // namespace
