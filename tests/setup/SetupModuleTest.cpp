#include "setup/SetupModule.h"
#include "setup/SetupFixture.h"
#include "setup/cXMLConfiguration.h"
#include "platform/Ansi.h"
#include "support/NoFileModeOverride.h"
#include "support/StartedIn.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Setups : public SetupFixture {
protected:
    void setFolderValues(const QString &exportDir, const QString &configDir) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QStringLiteral("SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench");
        reg.ValueType = RegistryStore::REG_SZ;
        reg.ValueKey = QStringLiteral("DefaultExportDirectory");
        reg.SetValue(exportDir);
        reg.ValueKey = QStringLiteral("DefaultConfigurationDirectory");
        reg.SetValue(configDir);
    }

    void setFastSpeed(qint32 v) {
        cRegistry &reg = ctx.Registry();
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = QStringLiteral("SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench");
        reg.ValueType = RegistryStore::REG_DWORD;
        reg.ValueKey = QStringLiteral("FastConnectionSpeed");
        reg.SetValue(v);
    }

    QStringList names() const {
        QStringList out;
        for (int i = 1; i <= setups.SetupList.N(); ++i)
            out << setups.SetupList[i].SetupName;
        return out;
    }

    RecordingSetupView view;
    SetupModule setups{ctx, view};
};

} // namespace

// A first start asks for the settings, and has the standard setups in place and listed in the same run, with no error
// in the log: their folder is made for them. The export folder waits for the settings.
TEST_F(Setups, FirstStartAsksForTheSettingsAndHasTheStandardSetups) {
    EXPECT_EQ(setups.InitForm(), 1);
    EXPECT_EQ(setups.DefaultExportPath, ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/DataExport"));
    EXPECT_EQ(setups.DefaultConfigurationPath, ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/Configuration"));
    EXPECT_FALSE(QFileInfo::exists(setups.DefaultExportPath));
    EXPECT_TRUE(QFileInfo::exists(setups.DefaultConfigurationPath + QStringLiteral("/DirInit.log")));
    EXPECT_FALSE(setups.FastConnectionSpeed);

    EXPECT_EQ(names(), (QStringList{QStringLiteral("Current Configuration"), QStringLiteral("Long Duration"),
                                    QStringLiteral("Maximum Duration"), QStringLiteral("Maximum Information")}));
    DeviceSetupRecord own;
    InitSetupDefaults(own);
    own.SetupName = QStringLiteral("Current Configuration");
    own.SourcePath = QStringLiteral("M214");
    EXPECT_EQ(setups.SetupList[1], own);
    EXPECT_EQ(setups.ShownSetup, 1);
    EXPECT_EQ(view.calls, (QStringList{QStringLiteral("clear"), QStringLiteral("add Current Configuration"),
                                       QStringLiteral("add Long Duration"), QStringLiteral("add Maximum Duration"),
                                       QStringLiteral("add Maximum Information"), QStringLiteral("index 0"),
                                       QStringLiteral("showDisplay")}));

    QStringList tails;
    for (const QString &line : logLines())
        tails << line.section(QStringLiteral(": "), 1);
    const QString info = QStringLiteral("frmFieldbench.InitForm.Info: ");
    EXPECT_EQ(
        tails,
        (QStringList{info + QStringLiteral("DefaultExportDirectory = ") + setups.DefaultExportPath,
                     info + QStringLiteral("DefaultConfigurationDirectory = ") + setups.DefaultConfigurationPath,
                     info + QStringLiteral("Init standard setups"), info + QStringLiteral("Reset actual configuration"),
                     info + QStringLiteral("Load stored setups"), info + QStringLiteral("4setups loaded")}));
}

// A stored folder that is not absolute (an older run's) is taken as a missing one: the default is used, the program
// settings are asked for, and nothing is made where the program was started; the log says which value was not taken.
// A configuration folder that cannot be made is told once with its cause, and nothing is written for it.
TEST_F(Setups, RelativeOrUnmadeFoldersAreNotUsed) {
    const QString scratch = path(QStringLiteral("started-here"));
    StartedIn started(scratch);
    const QString exportDefault = ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/DataExport");
    const QString configDefault = ctx.DocumentsFolder + QStringLiteral("/ORMEL-Kerno/Configuration");
    writeFile(path(QStringLiteral("plain")), "a file");
    const struct Case {
        const char *name;
        QString exportDir, configDir;
        int result;
        QString exportUsed, configUsed;
        QStringList logged; // besides the info lines
    } cases[] = {
        {"both relative",
         QStringLiteral("x-export"),
         QStringLiteral("x-conf/"),
         1,
         exportDefault,
         configDefault,
         {QStringLiteral("frmFieldbench.InitForm: DefaultExportDirectory \"x-export\" is not taken (it is no absolute "
                         "path)"),
          QStringLiteral("frmFieldbench.InitForm: DefaultConfigurationDirectory \"x-conf\" is not taken (it is no "
                         "absolute path)")}},
        {"export relative",
         QStringLiteral("./out"),
         path(QStringLiteral("conf")),
         1,
         exportDefault,
         path(QStringLiteral("conf")),
         {QStringLiteral("frmFieldbench.InitForm: DefaultExportDirectory \"./out\" is not taken (it is no absolute "
                         "path)")}},
        {"configuration below a file",
         path(QStringLiteral("out")),
         path(QStringLiteral("plain/conf")),
         -1,
         path(QStringLiteral("out")),
         path(QStringLiteral("plain/conf")),
         {QStringLiteral("frmFieldbench.InitForm.Error: 75: ") + path(QStringLiteral("plain")) +
              QStringLiteral(" is a file, not a folder"),
          QStringLiteral("frmFieldbench.InitForm.Error: 76")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(ctx.DocumentsFolder).removeRecursively();
        QFile::remove(path(QStringLiteral("M214_Kerno.log")));
        setFolderValues(c.exportDir, c.configDir);
        EXPECT_EQ(setups.InitForm(), c.result);
        EXPECT_EQ(setups.DefaultExportPath, c.exportUsed);
        EXPECT_EQ(setups.DefaultConfigurationPath, c.configUsed);
        EXPECT_TRUE(QDir(scratch).isEmpty()) << QDir(scratch).entryList().join(u',').toStdString();
        QStringList logged;
        for (const QString &line : logLines())
            if (!line.contains(QStringLiteral(".Info: ")))
                logged << line.section(QStringLiteral(": "), 1);
        EXPECT_EQ(logged.join(u'|').toStdString(), c.logged.join(u'|').toStdString());
    }
}

// A stored folder the start cannot use (a file, below a file, read-only, too long to hold files) is told once, with
// its cause, and nothing is made on its way: a folder too long made its levels one by one and left them.
TEST_F(Setups, FoldersTheStartCannotUseAreToldOnceWithTheirCause) {
    writeFile(path(QStringLiteral("plain")), "a file");
    QDir().mkpath(path(QStringLiteral("locked")));
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0555), 0);
    QString deep = path(QStringLiteral("deep"));
    while (deep.size() < 4207)
        deep += QLatin1Char('/') + QString(199, QLatin1Char('d'));
    const QString tooLong = QStringLiteral("%1: the path is too long to hold files (%2 bytes; at most %3)")
                                .arg(deep)
                                .arg(deep.toUtf8().size())
                                .arg(PATH_MAX - 2 - NAME_MAX);
    const QString conf = QStringLiteral("Configuration Directory");
    const struct Case {
        QString exportDir, configDir, label, folder, cause;
    } cases[] = {
        {path(QStringLiteral("out")), path(QStringLiteral("plain")), conf, path(QStringLiteral("plain")),
         path(QStringLiteral("plain")) + QStringLiteral(" is a file, not a folder")},
        {path(QStringLiteral("out")), path(QStringLiteral("plain/conf")), conf, path(QStringLiteral("plain/conf")),
         path(QStringLiteral("plain")) + QStringLiteral(" is a file, not a folder")},
        {path(QStringLiteral("out")), path(QStringLiteral("locked")), conf, path(QStringLiteral("locked")),
         path(QStringLiteral("locked")) + QStringLiteral(": Permission denied")},
        {deep, path(QStringLiteral("conf")), QStringLiteral("Default Export Directory"), deep, tooLong},
    };
    const OrdinaryUserPermissions asAnyUser; // the read-only folder is one to root too
    ASSERT_TRUE(asAnyUser.lowered() || ::geteuid() != 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.left(80).toStdString());
        QDir(path(QStringLiteral("out"))).removeRecursively();
        QDir(path(QStringLiteral("conf"))).removeRecursively();
        prompts.asked.clear();
        setFolderValues(c.exportDir, c.configDir);
        EXPECT_EQ(setups.InitForm(), -1);
        QCoreApplication::processEvents(); // the message waits for the event loop
        ASSERT_EQ(prompts.asked.size(), 1);
        EXPECT_EQ(prompts.asked[0].prompt,
                  QStringLiteral("%1 \"%2\" cannot be used: %3! Choose another one in the program settings.")
                      .arg(c.label, c.folder, c.cause));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("deep"))));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("plain/conf"))));
        EXPECT_TRUE(QDir(path(QStringLiteral("locked"))).isEmpty());
        // Told once a run: a second start of the window's setups says nothing more.
        setups.InitForm();
        QCoreApplication::processEvents();
        EXPECT_EQ(prompts.asked.size(), 1);
    }
    ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0755);
}

TEST_F(Setups, InfoLinesNeedADebugLevel) {
    ctx.DebugLevel = 0;
    setups.InitForm();
    for (const QString &line : logLines())
        EXPECT_FALSE(line.contains(QStringLiteral(".Info: "))) << qPrintable(line);
}

TEST_F(Setups, StoredFoldersAreCreatedAndTheStandardSetupsWrittenOnce) {
    setFolderValues(path(QStringLiteral("out/export/")), path(QStringLiteral("cfg/a/b")));
    setFastSpeed(1);
    EXPECT_EQ(setups.InitForm(), -1);
    EXPECT_EQ(setups.DefaultExportPath, path(QStringLiteral("out/export")));
    EXPECT_TRUE(QFileInfo(setups.DefaultExportPath).isDir());
    EXPECT_TRUE(setups.FastConnectionSpeed);

    const QString conf = path(QStringLiteral("cfg/a/b"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Current Configuration"), QStringLiteral("Long Duration"),
                                    QStringLiteral("Maximum Duration"), QStringLiteral("Maximum Information")}));
    // In the code page, as a printed line: a folder with umlauts reads back only through it.
    EXPECT_EQ(readFile(conf + QStringLiteral("/DirInit.log")),
              toAnsi(conf + QStringLiteral("/Maximum Duration.xml\r\n") + conf +
                     QStringLiteral("/Maximum Information.xml\r\n") + conf +
                     QStringLiteral("/Long Duration.xml\r\n\r\n")));

    // Values as the three files carry them.
    const DeviceSetupRecord &longDuration = setups.SetupList[2];
    EXPECT_EQ(longDuration.StorageCode[1], 0);
    EXPECT_EQ(longDuration.StorageCode[2], 6);
    EXPECT_EQ(longDuration.StorageCode[9], 10);
    EXPECT_EQ(longDuration.StorageCode[23], 7);
    EXPECT_EQ(longDuration.StorageCode[25], 0);
    EXPECT_EQ(longDuration.StorageCode[30], 6);
    EXPECT_EQ(longDuration.DisplayCode[1], 5);
    EXPECT_EQ(longDuration.DisplayCode[2], 15);
    EXPECT_EQ(longDuration.DisplayCode[23], 7);
    EXPECT_EQ(longDuration.DisplayMask, 0x1FFFFFFF);
    EXPECT_EQ(longDuration.ThirdOctave, -1);
    EXPECT_EQ(longDuration.OctaveDisplayWeight, 1);
    EXPECT_EQ(longDuration.PeakThreshold, (std::array<qint16, 4>{0, 130, 135, 140}));
    EXPECT_EQ(setups.SetupList[4].StorageCode[1], 2);
    EXPECT_EQ(setups.SetupList[4].StorageCode[8], 15);

    // An edited standard file stays as long as the marker is there.
    writeFile(conf + QStringLiteral("/Long Duration.xml"), readFile(conf + QStringLiteral("/Maximum Duration.xml")));
    setFastSpeed(2);
    setups.InitForm();
    EXPECT_FALSE(setups.FastConnectionSpeed);
    EXPECT_EQ(readFile(conf + QStringLiteral("/Long Duration.xml")),
              readFile(conf + QStringLiteral("/Maximum Duration.xml")));
}

TEST_F(Setups, StandardSetupsStartFromZerosAfterEarlierLoads) {
    setFolderValues(path(QStringLiteral("exp")), path(QStringLiteral("cfg")));
    QDir().mkpath(path(QStringLiteral("cfg")));
    writeFile(path(QStringLiteral("cfg/DirInit.log")), "");
    // A user's file with print codes, synchronisation and codes for the values no standard setup lists;
    // it is read last, so the hand-over record holds it when the standard setups are written.
    DeviceSetupRecord user;
    user.SourcePath = path(QStringLiteral("cfg/zz user.xml"));
    user.PrintCode.fill(15);
    user.StorageCode.fill(9);
    user.DisplayCode.fill(11);
    user.Synchronisation = -1;
    cXMLConfiguration(ctx, user).SaveConfiguration();

    setups.InitForm();
    ASSERT_EQ(setups.SetupTransfer.SourcePath, user.SourcePath);
    QFile::remove(path(QStringLiteral("cfg/DirInit.log")));
    setups.InitForm();

    EXPECT_EQ(readFile(path(QStringLiteral("cfg/Maximum Duration.xml"))),
              readFile(QStringLiteral(KERNO_TEST_DATA "/setup/Maximum Duration.xml")));
    const DeviceSetupRecord &info = setups.SetupList[4];
    ASSERT_EQ(info.SetupName, QStringLiteral("Maximum Information"));
    EXPECT_EQ(info.Synchronisation, 0);
    EXPECT_EQ(info.PrintCode[5], 0);
    EXPECT_EQ(info.StorageCode[0], 0);
    EXPECT_EQ(info.StorageCode[27], 0);
    EXPECT_EQ(info.DisplayCode[0], 0);
    EXPECT_EQ(info.DisplayCode[2], 15); // the first setup's display codes carry over, as at a first start
}

TEST_F(Setups, FolderLoadKeepsTheGoodFilesInNameOrderWithoutDuplicates) {
    const QString conf = path(QStringLiteral("cfg"));
    setFolderValues(path(QStringLiteral("exp")), conf);
    QDir().mkpath(conf);
    writeFile(conf + QStringLiteral("/DirInit.log"), "");
    auto save = [&](const QString &file, qint16 code) {
        DeviceSetupRecord r;
        r.SourcePath = conf + QLatin1Char('/') + file;
        r.StorageCode.fill(code);
        ASSERT_EQ(cXMLConfiguration(ctx, r).SaveConfiguration(), 0);
    };
    save(QStringLiteral("b.xml"), 2);
    save(QStringLiteral("A.XML"), 1);
    save(QStringLiteral("cxml"), 3);      // no dot needed
    save(QStringLiteral("d.xml.bak"), 4); // not a setup file
    save(QStringLiteral("e.txt"), 5);
    writeFile(conf + QStringLiteral("/broken.xml"), "<Setup><Version>1.0.1</Version>");
    QDir().mkpath(conf + QStringLiteral("/sub.xml")); // a folder is no file

    EXPECT_EQ(setups.InitForm(), -1);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Current Configuration"), QStringLiteral("A"), QStringLiteral("b"),
                                    QStringLiteral("cxml")}));
    EXPECT_EQ(setups.SetupList[2].StorageCode[3], 1);
    EXPECT_EQ(setups.SetupList[4].StorageCode[3], 3);
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].prompt, QStringLiteral("Error during load ") + conf + QStringLiteral("/broken.xml!"));
    EXPECT_TRUE(logHas(QStringLiteral(": frmFieldbench.InitForm.Info: 4setups loaded")));
    EXPECT_EQ(view.calls.mid(0, 5),
              (QStringList{QStringLiteral("clear"), QStringLiteral("add Current Configuration"),
                           QStringLiteral("add A"), QStringLiteral("add b"), QStringLiteral("add cxml")}));

    // A second run rebuilds the list: the same entries, once each.
    setups.SetupList[1].FromDevice = 1;
    setups.SetupList.Append(setups.SetupList[1]);
    setups.InitForm();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Current Configuration"), QStringLiteral("A"), QStringLiteral("b"),
                                    QStringLiteral("cxml")}));
    EXPECT_EQ(setups.SetupList[1].FromDevice, 0);

    // The folder load alone appends behind the existing entries and counts what it added.
    EXPECT_EQ(setups.LoadDeviceConfigurations(), 3);
    EXPECT_EQ(setups.SetupList.N(), 7);
    EXPECT_EQ(setups.SetupList[7].SetupName, QStringLiteral("cxml"));
}

TEST_F(Setups, EmptyOrMissingFolder) {
    setups.DefaultConfigurationPath = path(QStringLiteral("empty"));
    QDir().mkpath(setups.DefaultConfigurationPath);
    EXPECT_EQ(setups.LoadDeviceConfigurations(), 0);
    EXPECT_EQ(setups.SetupList.N(), 1);

    setups.DefaultConfigurationPath = path(QStringLiteral("absent"));
    EXPECT_THROW(setups.LoadDeviceConfigurations(), SetupFolderError);
}

TEST_F(Setups, EditsOfTheDeviceSetupGoToOneChangedCopy) {
    // No standard setups: the device's setup alone.
    setFolderValues(path(QStringLiteral("exp")), path(QStringLiteral("cfg")));
    QDir().mkpath(path(QStringLiteral("cfg")));
    writeFile(path(QStringLiteral("cfg/DirInit.log")), "");
    setups.InitForm();
    ASSERT_EQ(setups.SetupList.N(), 1);
    setups.SetupList[1].FromDevice = 1;
    setups.SetupList[1].StorageCode[3] = 4;
    view.calls.clear();

    setups.SetupChanged();
    ASSERT_EQ(setups.SetupList.N(), 2);
    EXPECT_EQ(setups.ShownSetup, 2);
    EXPECT_EQ(setups.SetupList[1].Changed, 0);
    // The copy is the device's setup, every code of it; all live values are offered in it.
    DeviceSetupRecord copy = setups.SetupList[1];
    copy.Changed = -1;
    copy.LiveValueMask = 0x7FFFFFFF;
    EXPECT_EQ(setups.SetupList[2], copy);
    EXPECT_EQ(view.calls, (QStringList{QStringLiteral("add Current Configuration  (changed)"), QStringLiteral("show 2"),
                                       QStringLiteral("name 2"), QStringLiteral("enable")}));

    // Further edits of the copy only enable the buttons.
    view.calls.clear();
    setups.SetupChanged();
    EXPECT_EQ(view.calls, QStringList{QStringLiteral("enable")});

    // Back on the device's setup: the copy of the same name is reused.
    setups.ShownSetup = 1;
    view.calls.clear();
    setups.SetupChanged();
    EXPECT_EQ(setups.SetupList.N(), 2);
    EXPECT_EQ(view.calls, (QStringList{QStringLiteral("show 2"), QStringLiteral("name 2"), QStringLiteral("enable")}));

    // A renamed copy no longer matches: a new one is made.
    setups.SetupList[2].SetupName = QStringLiteral("Mine");
    setups.ShownSetup = 1;
    setups.SetupChanged();
    EXPECT_EQ(setups.SetupList.N(), 3);
    EXPECT_EQ(setups.ShownSetup, 3);

    // A file entry is marked changed in place.
    DeviceSetupRecord file;
    file.SourcePath = path(QStringLiteral("x.xml"));
    file.SetupName = QStringLiteral("x");
    const int k = setups.SetupList.Append(file);
    setups.ShownSetup = k;
    view.calls.clear();
    setups.SetupChanged();
    EXPECT_EQ(setups.SetupList.N(), k);
    EXPECT_EQ(setups.SetupList[k].Changed, -1);
    EXPECT_EQ(view.calls, (QStringList{QStringLiteral("name %1").arg(k), QStringLiteral("enable")}));
}

TEST(SetupRecord, DefaultsResetCodesAndOptionsOnly) {
    DeviceSetupRecord r;
    r.SourcePath = QStringLiteral("p");
    r.SetupName = QStringLiteral("n");
    r.Changed = -1;
    r.FromDevice = 1;
    r.DisplayMask = r.LiveValueMask = 7;
    r.StorageCode.fill(9);
    r.DisplayCode.fill(9);
    r.PrintCode.fill(9);
    r.LAEWeighting = 1;
    r.PeakThreshold.fill(9);
    r.LAFnPercent.fill(9);
    r.ThirdOctave = r.Synchronisation = -1;
    r.OctaveDisplayWeight = r.OctaveStorageWeight = 2;

    DeviceSetupRecord expected = r;
    expected.FromDevice = 0;
    expected.DisplayMask = expected.LiveValueMask = 0;
    expected.StorageCode.fill(0);
    expected.StorageCode[0] = 9;
    expected.DisplayCode.fill(0);
    expected.DisplayCode[0] = 9;
    expected.LAEWeighting = 0;
    expected.PeakThreshold = {9, 130, 135, 140};
    expected.LAFnPercent = {9, 50, 90, 95};
    expected.OctaveDisplayWeight = expected.OctaveStorageWeight = 0;

    InitSetupDefaults(r);
    EXPECT_EQ(r, expected);
}
