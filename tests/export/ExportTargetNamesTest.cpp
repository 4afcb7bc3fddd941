#include "core/Log.h"
#include "export/DataExport.h"
#include "export/ExportDriver.h"
#include "export/ExportNames.h"
#include "export/ExportWriters.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "link/LocalFiles.h"
#include "meter-sim/SimDataFile.h"
#include "platform/Ansi.h"
#include "platform/Folders.h"
#include "setup/ChoiceTables.h"
#include "support/DownloadedMeasurement.h"
#include "support/RecordingExportView.h"
#include "support/StartedIn.h"
#include "support/TempEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

// Export target titles that are no file name inside the chosen folder, and targets of one export that would write
// one file: run through the driver and the program's writers, with the files they leave.

namespace {

class TitleView : public RecordingExportView {
public:
    DataExport *engine = nullptr;
    void ShowExportSettingsDialog(int) override { engine->ExportSettingsDialogState = {0, 1}; }
    QStringList messages() const {
        QStringList out;
        for (const QString &c : calls)
            if (c.startsWith(QLatin1String("message=")))
                out << c.mid(8);
        return out;
    }
};

// The program's export of one downloaded measurement; everything the export may write lies below top(), the
// export folder being top()/export. The program's own files (data file, logs) lie apart.
struct TitleRig {
    TempEnv env;
    AppContext ctx;
    LinkRecords records;
    ChoiceTables choices;
    TitleView view;
    DataExport engine{ctx, records, choices, view};
    ProgramExportWriters writers{engine};
    ExportDriver driver{engine, writers, [this] { return localFiles(); }};

    LocalFileContext localFiles() { return LocalFileContext{ctx, 345, {}, 0, 2144, {}}; }
    QString top() const { return env.path() + QStringLiteral("/top"); }
    QString exportFolder() const { return top() + QStringLiteral("/export"); }

    TitleRig() {
        const QString app = env.path() + QStringLiteral("/app");
        QDir().mkpath(app);
        ctx.AppDataFolder = app;
        ctx.LogFolder = app;
        ctx.TempFolder = env.path() + QStringLiteral("/temp");
        Folders::MakePrivateFolder(ctx.TempFolder);
        ctx.Regional = {QStringLiteral("."), QStringLiteral(","), QStringLiteral("dd.MM.yyyy")};
        QDir().mkpath(exportFolder());
        choices.Build();
        view.engine = &engine;
        engine.DefaultExportPath = [this] { return exportFolder(); };
        engine.Sidecar.Clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(10, 5, 0)); };
        records.DeviceState.DeviceType = 2144;
        records.DeviceState.DeviceSerialNumber.Value = 345;
        engine.LoadExportSettings();
        engine.DataExportSettings = DataExportSettings{}; // every target off
        engine.DataExportSettings.NumberOfFiles = 2;
        engine.DataExportSettings.Files.resize(3);

        addDownloadedMeasurement(records, localFiles(), true);
    }

    ExportFileSettings &history(int i, int mode, const QString &title, int values = 1) {
        ExportFileSettings &h = engine.DataExportSettings.Files[size_t(i)];
        h.ExportEnabled = -1;
        h.ExportMode = qint16(mode);
        (mode == 1 ? h.SpreadSheetTitle : h.FileTitle) = title;
        h.WorkSheetTitle = QStringLiteral("History %1").arg(i);
        h.NumberOfValues = qint16(values);
        h.Values.assign(1, ExportValueEntry{});
        for (int v = 0; v < values; ++v)
            h.Values.push_back({qint16(3 + v), 6, 0});
        return h;
    }

    int run() { return runAutoExport(engine, driver); }

    // Every file and folder below top(), relative to it.
    QStringList written() const {
        QStringList out;
        QDirIterator it(top(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(top().size() + 1);
        out.sort();
        return out;
    }
    // One kind of export target: history data file 2 in text or workbook form, the Revisor file (mode -1), the
    // result report or the result list.
    struct Target {
        const char *name;
        const char *label;
        int mode;
    };
    // Enables t with title and additions; its folder.
    QString &enable(const Target &t, const QString &title, const FileNameAdditions &additions) {
        DataExportSettings &s = engine.DataExportSettings;
        if (QString(QLatin1String(t.name)).startsWith(QLatin1String("history"))) {
            ExportFileSettings &h = history(2, t.mode, title);
            h.FileNameAdditions = additions;
            return h.Path;
        }
        if (t.mode < 0) {
            s.Revisor.ExportEnabled = -1;
            s.Revisor.FileTitle = title;
            s.Revisor.FileNameAdditions = additions;
            return s.Revisor.Path;
        }
        const auto set = [&](auto &target) -> QString & {
            target.ExportEnabled = -1;
            target.ExportMode = qint16(t.mode);
            (t.mode == 1 ? target.SpreadSheetTitle : target.FileTitle) = title;
            target.WorkSheetTitle = QStringLiteral("Sheet");
            target.FileNameAdditions = additions;
            return target.Path;
        };
        if (QString(QLatin1String(t.name)).startsWith(QLatin1String("result list"))) {
            s.ResultList.NumberOfValues = 1;
            s.ResultList.Values.push_back({6, 0, 0});
            return set(s.ResultList);
        }
        return set(s.Result);
    }

    QString programLog() const {
        QFile f(ctx.LogFolder + u'/' + ctx.LogFileName);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QByteArray bytes(const QString &name) const {
        QFile f(exportFolder() + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST(ExportTitleFault, FileNamesInsideTheFolderOnly) {
    for (const char *good : {"a.csv", "..csv", "Measurement.xml", ".hidden", "a..b", "a\\b.csv"})
        EXPECT_TRUE(ExportTitleFault(QString::fromLatin1(good)).isEmpty()) << good;
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    for (const QString &bad :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x.csv"), QStringLiteral("sub/x.csv"),
          QStringLiteral("x.csv/"), QStringLiteral("/tmp/x.csv"), QStringLiteral("/"), nul})
        EXPECT_FALSE(ExportTitleFault(bad).isEmpty()) << bad.toStdString();
}

// Each target that takes a title, in each of its forms, with a title that leaves the folder, holds a folder part,
// is a path of its own or is empty, with the name additions off and with the time prefix: nothing is written
// outside the export folder nor in a folder below it, the user is told with the target and the title, the log
// names them too, and the export is not counted done. A good target of the same export is still written.
const TitleRig::Target Targets[] = {
    {"history text", "History data file 2", 0},
    {"history workbook", "History data file 2", 1},
    {"Revisor", "The Revisor file", -1},
    {"result text", "The result report", 0},
    {"result workbook", "The result report", 1},
    {"result list text", "The result list", 0},
    {"result list workbook", "The result list", 1},
};

TEST(ExportTargetNames, TitlesThatAreNoFileNameInsideTheFolderAreRefusedAndTold) {
    for (const bool timePrefix : {false, true}) {
        for (const TitleRig::Target &t : Targets) {
            for (const QString &kind : {QStringLiteral("up"), QStringLiteral("sub"), QStringLiteral("absolute"),
                                        QStringLiteral("empty"), QStringLiteral("dots")}) {
                SCOPED_TRACE(std::string(t.name) + ", " + kind.toStdString() +
                             (timePrefix ? ", time prefix" : ", no additions"));
                TitleRig rig;
                // Folders a joined name would reach, so that a write there succeeds and shows.
                const QString prefix = timePrefix ? QStringLiteral("0-12_") : QString();
                QDir().mkpath(rig.exportFolder() + u'/' + prefix + QStringLiteral("sub"));
                QDir().mkpath(rig.exportFolder() + u'/' + prefix + QStringLiteral(".."));
                QDir().mkpath(rig.top() + QStringLiteral("/outside"));
                const QString title = kind == QLatin1String("up")         ? QStringLiteral("../escape.csv")
                                      : kind == QLatin1String("sub")      ? QStringLiteral("sub/x.csv")
                                      : kind == QLatin1String("absolute") ? rig.top() + QStringLiteral("/outside/a.csv")
                                      : kind == QLatin1String("empty")    ? QString()
                                                                          : QStringLiteral("..");
                rig.history(1, 0, QStringLiteral("good.csv"));
                FileNameAdditions additions;
                additions.MeasurementTime = timePrefix ? -1 : 0;
                rig.engine.DataExportSettings.Files[1].FileNameAdditions = additions;
                rig.enable(t, title, additions);
                const QStringList before = rig.written();

                EXPECT_EQ(rig.run(), ExportDriver::NotExported);
                QStringList expected = before;
                expected << QStringLiteral("export/") + prefix + QStringLiteral("good.csv");
                expected.sort();
                EXPECT_EQ(rig.written().join(u'|'), expected.join(u'|')) << "only the good target is written";
                const QStringList messages = rig.view.messages();
                EXPECT_EQ(messages.size(), 1) << messages.join(QStringLiteral(" | ")).toStdString();
                if (messages.size() != 1)
                    continue;
                EXPECT_TRUE(messages[0].contains(
                    QStringLiteral("%1 was not written: its title \"%2\"").arg(QLatin1String(t.label), title)))
                    << messages[0].toStdString();
                EXPECT_TRUE(messages[0].contains(rig.exportFolder())) << messages[0].toStdString();
                const QString log = rig.programLog();
                EXPECT_TRUE(log.contains(QStringLiteral(" not written: its title \"%1\" is no file name inside the "
                                                        "folder \"%2\"")
                                             .arg(title, rig.exportFolder())))
                    << log.toStdString();
                EXPECT_FALSE(rig.records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
                EXPECT_FALSE(
                    QFile::exists(GetTmpMeasurementLogFileName(rig.localFiles(), rig.records.Storage.StorageFiles, 1)));
            }
        }
    }
}

// A folder of the settings that is no absolute path (kept by an older run, or the default export folder typed so in
// the program settings), with the program started from another folder: each target is refused before anything is
// written, the user and the log are told the target, the folder and the file, nothing lands beside the working
// directory, and the export is not counted done. An absolute folder of the same export is still written.
TEST(ExportTargetNames, FoldersThatAreNoAbsolutePathAreRefusedWhereverTheProgramStarts) {
    struct Folder {
        const char *path;     // the target's Path
        const char *fallback; // the default export folder; nullptr: the rig's own
        const char *fault;
    };
    const Folder folders[] = {
        {"..", nullptr, "it is no absolute path"},
        {"sub", nullptr, "it is no absolute path"},
        {"./", nullptr, "it is no absolute path"},
        {"~", nullptr, "it is no absolute path"},
        {"", "sub", "it is no absolute path"},
        {"", "", "no folder is set"},
    };
    for (const TitleRig::Target &t : Targets) {
        for (const Folder &f : folders) {
            SCOPED_TRACE(std::string(t.name) + ", folder \"" + f.path + "\", default \"" +
                         (f.fallback ? f.fallback : "the rig's") + "\"");
            TitleRig rig;
            const QString here = rig.top() + QStringLiteral("/start/here");
            const StartedIn started(here);
            // The folders a relative path would reach from there, so that a write into them succeeds and shows.
            QDir().mkpath(here + QStringLiteral("/sub"));
            QDir().mkpath(here + QStringLiteral("/~"));
            const QString folder = QString::fromLatin1(f.path);
            if (f.fallback) {
                const QString fallback = QString::fromLatin1(f.fallback);
                rig.engine.DefaultExportPath = [fallback] { return fallback; };
            }
            rig.history(1, 0, QStringLiteral("good.csv")).Path = rig.exportFolder();
            rig.enable(t, QStringLiteral("typed.csv"), FileNameAdditions{}) = folder;
            const QStringList before = rig.written();

            EXPECT_EQ(rig.run(), ExportDriver::NotExported);
            QStringList expected = before;
            expected << QStringLiteral("export/good.csv");
            expected.sort();
            EXPECT_EQ(rig.written().join(u'|'), expected.join(u'|')) << "only the absolute folder is written to";
            const QString shown = folder.isEmpty() ? QString::fromLatin1(f.fallback) : folder;
            const QStringList messages = rig.view.messages();
            EXPECT_EQ(messages.size(), 1) << messages.join(QStringLiteral(" | ")).toStdString();
            if (messages.size() != 1)
                continue;
            EXPECT_TRUE(messages[0].contains(
                QStringLiteral("%1 \"typed.csv\" was not made. Its folder \"%2\" is not taken: %3!\nName a folder "
                               "from \"/\" that the program can make and write into, or choose one with Select "
                               "Folder in the export settings.")
                    .arg(QLatin1String(t.label), shown, QLatin1String(f.fault))))
                << messages[0].toStdString();
            EXPECT_TRUE(rig.programLog().contains(
                QStringLiteral(" not written: its folder \"%1\" is not taken (%2), so \"typed.csv\" was not made")
                    .arg(shown, QLatin1String(f.fault))))
                << rig.programLog().toStdString();
            EXPECT_FALSE(rig.records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
        }
    }
}

// A target's folder named through a level that is not there ("<top>/gone/../h3", "gone" missing): the export makes
// "<top>/h3" and writes its file there, as when the folder is named "<top>/h3"; nothing else is made, nothing told.
TEST(ExportTargetNames, AFolderNamedThroughAMissingLevelIsWrittenWhereItIsMade) {
    for (const TitleRig::Target &t : Targets) {
        SCOPED_TRACE(t.name);
        QStringList written[2];
        for (const int through : {0, 1}) {
            TitleRig rig;
            rig.enable(t, QStringLiteral("typed.csv"), FileNameAdditions{}) =
                rig.top() + (through ? QStringLiteral("/gone/../h3") : QStringLiteral("/h3"));
            EXPECT_EQ(rig.run(), 1) << through;
            EXPECT_EQ(rig.view.messages(), QStringList{}) << through;
            written[through] = rig.written();
            EXPECT_GT(QFileInfo(rig.top() + QStringLiteral("/h3/typed.csv")).size(), 0) << through;
        }
        EXPECT_EQ(written[1].join(u'|'), written[0].join(u'|'));
    }
}

// Two targets of one export whose names make one file: the first keeps it, as it would alone, the second is not
// written and the user is told naming both. Workbook targets with worksheets of their own still share their
// workbook.
TEST(ExportTargetNames, TwoTargetsOfOneFileKeepTheFirstAndTellTheSecond) {
    struct Case {
        const char *name;
        std::function<void(TitleRig &)> first, second;
        const char *secondLabel;
        const char *firstLabel;
    };
    const auto historyText = [](int i) { return [i](TitleRig &r) { r.history(i, 0, QStringLiteral("same.csv"), i); }; };
    const Case cases[] = {
        {"two history text files", historyText(1), historyText(2), "History data file 2", "history data file 1"},
        {"history text and result list", historyText(1),
         [](TitleRig &r) {
             ExportFileSettings &l = r.engine.DataExportSettings.ResultList;
             l.ExportEnabled = -1;
             l.FileTitle = QStringLiteral("same.csv");
             l.NumberOfValues = 1;
             l.Values.assign(1, ExportValueEntry{});
             l.Values.push_back({6, 0, 0});
         },
         "The result list", "history data file 1"},
        {"history text and Revisor", historyText(1),
         [](TitleRig &r) {
             r.engine.DataExportSettings.Revisor.ExportEnabled = -1;
             r.engine.DataExportSettings.Revisor.FileTitle = QStringLiteral("same.csv");
         },
         "The Revisor file", "history data file 1"},
        {"history text and result report", historyText(1),
         [](TitleRig &r) {
             ExportResultSettings &s = r.engine.DataExportSettings.Result;
             s.ExportEnabled = -1;
             s.FileTitle = QStringLiteral("same.csv");
         },
         "The result report", "history data file 1"},
        {"two workbooks with one worksheet title",
         [](TitleRig &r) { r.history(1, 1, QStringLiteral("same.csv")).WorkSheetTitle = QStringLiteral("T"); },
         [](TitleRig &r) {
             ExportResultSettings &s = r.engine.DataExportSettings.Result;
             s.ExportEnabled = -1;
             s.ExportMode = 1;
             s.SpreadSheetTitle = QStringLiteral("same.csv");
             s.WorkSheetTitle = QStringLiteral("T");
         },
         "The result report", "history data file 1"},
        {"one folder spelt two ways",
         [](TitleRig &r) { r.history(1, 0, QStringLiteral("same.csv"), 1).Path = r.exportFolder(); },
         [](TitleRig &r) {
             r.history(2, 0, QStringLiteral("same.csv"), 2).Path = r.top() + QStringLiteral("/./export/");
         },
         "History data file 2", "history data file 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TitleRig alone;
        c.first(alone);
        ASSERT_EQ(alone.run(), 1);
        const QByteArray firstAlone = alone.bytes(QStringLiteral("same.csv"));
        ASSERT_FALSE(firstAlone.isEmpty());

        TitleRig rig;
        c.first(rig);
        c.second(rig);
        EXPECT_EQ(rig.run(), ExportDriver::NotExported);
        EXPECT_EQ(rig.written().join(u'|'), alone.written().join(u'|'));
        const QByteArray kept = rig.bytes(QStringLiteral("same.csv"));
        EXPECT_EQ(rig.bytes(QStringLiteral("same.csv")), firstAlone);
        const QStringList messages = rig.view.messages();
        EXPECT_EQ(messages.size(), 1) << messages.join(QStringLiteral(" | ")).toStdString();
        if (messages.size() != 1)
            continue;
        EXPECT_TRUE(messages[0].contains(
            QStringLiteral("%1 was not written: its file \"%2/same.csv\" is that of %3, "
                           "which keeps it.")
                .arg(QLatin1String(c.secondLabel), rig.exportFolder(), QLatin1String(c.firstLabel))))
            << messages[0].toStdString();
        EXPECT_TRUE(rig.programLog().contains(QStringLiteral(" not written: its file \"%1/same.csv\" is that of %2")
                                                  .arg(rig.exportFolder(), QLatin1String(c.firstLabel))))
            << rig.programLog().toStdString();
        EXPECT_FALSE(rig.records.Storage.StorageFiles[1].StorageFileFlags & StatusExported);
    }
}

// Refused titles come from the settings file as they are, and the log line that names them keeps them on that line: a
// NUL writes no NUL byte, and a line break followed by a date forges no line of its own. A plain title with blanks and
// umlauts reads in the log as it is.
TEST(ExportTargetNames, RefusedTitlesStayInsideTheirLogLine) {
    TitleRig rig;
    const QString forged = QStringLiteral("sub/x\n") + LogTime() + QStringLiteral(": mMain.Main.Info: forged line");
    const QString plain = QStringLiteral("sub/Größe Maß 1.kvd");
    rig.history(1, 0, QStringLiteral("a") + QChar(0) + QStringLiteral("b.csv"));
    rig.history(2, 1, forged);
    DataExportSettings &s = rig.engine.DataExportSettings;
    s.Revisor.ExportEnabled = -1;
    s.Revisor.FileTitle = plain;
    s.Result.ExportEnabled = -1;
    s.Result.FileTitle = QStringLiteral("sub/cr\r\nmMain.Main.Info: another");
    EXPECT_EQ(rig.run(), ExportDriver::NotExported);

    QFile f(rig.ctx.LogFolder + u'/' + rig.ctx.LogFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    EXPECT_FALSE(log.contains('\0'));
    QList<QByteArray> lines = log.split('\n');
    ASSERT_EQ(lines.takeLast(), QByteArray()) << "the log ends with a whole line";
    int refused = 0;
    for (const QByteArray &line : lines) {
        EXPECT_TRUE(line.endsWith('\r') && line.count('\r') == 1) << line.toStdString();
        if (line.contains("mMain.Main.Info")) {
            EXPECT_TRUE(line.contains("not written: its title")) << "a line of its own: " << line.toStdString();
        }
        refused += line.contains("not written: its title") ? 1 : 0;
    }
    EXPECT_EQ(refused, 4) << log.toStdString();
    EXPECT_TRUE(log.contains(toAnsi(QStringLiteral(" not written: its title \"%1\" is no file name").arg(plain))))
        << log.toStdString();
}

} // namespace
