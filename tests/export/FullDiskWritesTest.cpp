// Every writer that replaces a file, on a disk that takes only part of the new file: the old file stays
// byte for byte and the writer reports the failure. The disk is simulated by RLIMIT_FSIZE in a child
// process (SIGXFSZ ignored, so the write fails with EFBIG); small files are the ones QSaveFile buffers
// until its commit, where a failed write used to go unnoticed.

#include "core/IniProfile.h"
#include "export/cXMLExcelExport.h"
#include "link/AppContext.h"
#include "link/LinkHarness.h"
#include "link/LocalFiles.h"
#include "platform/FileSystem.h"
#include "platform/RegistryStore.h"
#include "records/cXMLMeasurementInfo.h"
#include "setup/cXMLConfiguration.h"
#include "setup/cXMLDeviceConfiguration.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr rlim_t FileSizeLimit = 200; // below every new file of the table

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString filler(int size) { return QString(size, QLatin1Char('x')); }

// The storage replies of one listed file, measurement 7 of meter 1234.
struct ListedFile : LinkHarness {
    explicit ListedFile(const QString &dir)
    {
        ctx.AppDataFolder = dir;
        records.DeviceState.DeviceType = 2144;
        records.DeviceState.DeviceSerialNumber.Value = 1234;
        records.DeviceState.FirmwareVersion.Value[0] = 230;
        feed("gfi 4 7 E10 258 04\rgfi ok\r");
    }
    QString resultFile()
    {
        const LocalFileContext lf{ctx, 1234, QString(), 230, 2144, "Default User"};
        return GetTmpResultFileName(lf, records.Storage.StorageFiles, 1);
    }
    QByteArray log() { return readAll(ctx.LogFolder + u'/' + ctx.LogFileName); }
};

// Writes the file at path with content that grows with size; true when the writer reports success.
using Writer = std::function<bool(const QString &dir, const QString &path, int size)>;

struct Case {
    const char *name;
    const char *file; // empty: the writer names it (the stored result)
    Writer write;
};

bool writeWorkbook(const QString &dir, const QString &path, int rows)
{
    AppContext ctx;
    ctx.LogFolder = dir;
    cXMLExcelExport x(ctx);
    x.XMLFileName = path;
    x.OpenExportFile();
    x.WorkSheetName = QStringLiteral("Rows %1").arg(rows);
    x.CreateWorkSheet();
    for (int i = 0; i < rows; ++i)
        x.AddRow(QStringLiteral("row;%1").arg(i));
    return x.SaveExportFile() == 1;
}

const Case Cases[] = {
    {"registry", "registry.reg",
     [](const QString &, const QString &path, int size) {
         RegistryStore store(path);
         RegistryStore::Value v;
         v.text = filler(size);
         return store.setValue(RegistryStore::HKEY_CURRENT_USER, QStringLiteral("Software\\Kerno"),
                               QStringLiteral("Text"), v);
     }},
    {"validity sidecar", "Result.txt.ValidInfo",
     [](const QString &, const QString &path, int size) {
         return WriteProfileString(path, "Info", "ExportTime", filler(size).toLatin1());
     }},
    {"measurement information", "tmpMeasurementInfo_1234_7_3600.xml",
     [](const QString &, const QString &path, int size) {
         cXMLMeasurementInfo info;
         info.XMLFileName = path;
         info.setMeasurementDescription(filler(size));
         try {
             return info.SaveMeasurementInfo() == 0;
         } catch (const std::exception &) {
             return false;
         }
     }},
    {"setup file", "Setup.xml",
     [](const QString &dir, const QString &path, int size) {
         AppContext ctx;
         ctx.LogFolder = dir;
         DeviceSetupRecord setup;
         setup.SourcePath = path;
         setup.PeakThreshold[1] = qint16(size);
         return cXMLConfiguration(ctx, setup).SaveConfiguration() == 0;
     }},
    {"device configuration backup", "Device.xml",
     [](const QString &, const QString &path, int size) {
         cXMLDeviceConfiguration device;
         device.XMLFileName = path;
         device.SerialNumber = filler(size);
         try {
             return device.SaveDeviceConfiguration() == 0;
         } catch (const std::exception &) {
             return false;
         }
     }},
    {"spreadsheet workbook", "Export.xml", writeWorkbook},
    {"stored result", "",
     [](const QString &dir, const QString &, int size) {
         ListedFile link(dir);
         QByteArray block(128, char(size));
         link.feed("gsfr 4 begin\r" + ::block(0, block) + ::block(1, block) + "gsfr 4 end\r");
         return !link.log().contains(": GetStorageFileResult: 75");
     }},
};

TEST(FullDiskWrites, FailedWriteKeepsTheOldFileAndReportsIt)
{
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        TempEnv env;
        const QString dir = env.path();
        const QString path = *c.file ? QDir(dir).filePath(QString::fromLatin1(c.file)) : ListedFile(dir).resultFile();
        ASSERT_TRUE(c.write(dir, path, 1)) << "the old file";
        const QByteArray before = readAll(path);

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = FileSizeLimit;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(3);
            _exit(c.write(dir, path, 2000) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as success";
        EXPECT_EQ(readAll(path), before);
        const QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : left)
            EXPECT_FALSE(name.startsWith(QFileInfo(path).fileName() + QLatin1Char('.'))) << name.toStdString();

        // Without the limit the same write goes through.
        EXPECT_TRUE(c.write(dir, path, 2000));
        EXPECT_NE(readAll(path), before);
    }
}

} // namespace
