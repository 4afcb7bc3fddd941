#include "exportui/ExportSettingsController.h"

#include "core/Log.h"
#include "core/cRegistry.h"
#include "export/DataExport.h"
#include "link/AppContext.h"
#include "records/ProgramInfo.h"
#include "records/cXMLMeasurementInfo.h"

#include <QByteArray>
#include <cmath>

namespace {

// One key's writes; a value that cannot be written is skipped and the next one is written.
class ExportDlgKeyWriter {
public:
    ExportDlgKeyWriter(cRegistry &registry, const QString &section) : m_reg(registry), m_section(section) {}

    void flag(const char *name, qint16 value) { write(name, RegistryStore::REG_DWORD, int(value != 0 ? 1 : 0)); }
    void number(const char *name, int value) { write(name, RegistryStore::REG_DWORD, value); }
    void text(const char *name, const QString &value) { write(name, RegistryStore::REG_SZ, value); }
    void bytes(const char *name, const QByteArray &value) { write(name, RegistryStore::REG_BINARY, value); }
    void additions(const FileNameAdditions &a, bool serialOnly) {
        ExportDlgKeyWriter sub(m_reg, m_section + QStringLiteral("\\FileNameAdditions"));
        if (!serialOnly) {
            sub.flag("MeasurementIdentifier", a.MeasurementIdentifier);
            sub.flag("MeasurementTime", a.MeasurementTime);
        }
        sub.flag("SerialNumber", a.SerialNumber);
    }

private:
    void write(const char *name, long type, const QVariant &value) {
        try {
            m_reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
            m_reg.SectionKey = m_section;
            m_reg.ValueKey = QString::fromLatin1(name);
            m_reg.ValueType = type;
            m_reg.SetValue(value);
        } catch (...) {
        }
    }
    cRegistry &m_reg;
    QString m_section;
};

QByteArray exportDlgValueBytes(const ExportFileSettings &f, bool intervals) {
    QByteArray out;
    for (int k = 1; k <= f.NumberOfValues && size_t(k) < f.Values.size(); ++k)
        out.append(char(quint8(intervals ? f.Values[size_t(k)].ExportInterval : f.Values[size_t(k)].ValueId)));
    return out;
}

void exportDlgWriteSettings(cRegistry &registry, const DataExportSettings &s) {
    const QString base = QString::fromLatin1(ExportSettingsKey);
    ExportDlgKeyWriter key(registry, base);
    // The program's own version: the settings load converts settings stored under "1.0.0" as old ones.
    key.text("Version", ProgramInfo::VersionNumber());
    key.number("NumberOfFiles", s.NumberOfFiles);

    ExportDlgKeyWriter rev(registry, base + QStringLiteral("\\Revisor"));
    rev.flag("ExportEnabled", s.Revisor.ExportEnabled);
    rev.flag("StoreValidInfo", s.Revisor.StoreValidInfo);
    rev.text("Path", s.Revisor.Path);
    rev.text("FileTitle", s.Revisor.FileTitle);
    rev.additions(s.Revisor.FileNameAdditions, false);

    ExportDlgKeyWriter res(registry, base + QStringLiteral("\\Result"));
    res.flag("ExportEnabled", s.Result.ExportEnabled);
    res.number("ExportMode", s.Result.ExportMode == 1 ? 1 : 0);
    res.flag("StoreValidInfo", s.Result.StoreValidInfo);
    res.text("SpreadSheetPath", s.Result.SpreadSheetPath);
    res.text("SpreadSheetTitle", s.Result.SpreadSheetTitle);
    res.text("WorkSheetTitle", s.Result.WorkSheetTitle);
    res.text("Path", s.Result.Path);
    res.text("FileTitle", s.Result.FileTitle);
    res.flag("UseTabSeparation", s.Result.UseTabSeparation);
    res.additions(s.Result.FileNameAdditions, false);

    for (int n = 1; n <= s.NumberOfFiles && size_t(n) < s.Files.size(); ++n) {
        const ExportFileSettings &f = s.Files[size_t(n)];
        ExportDlgKeyWriter file(registry, base + QStringLiteral("\\File%1").arg(n));
        file.flag("ExportEnabled", f.ExportEnabled);
        file.flag("StoreValidInfo", f.StoreValidInfo);
        file.number("NumberOfValues", f.NumberOfValues);
        file.bytes("ValueConfiguration", exportDlgValueBytes(f, false));
        file.bytes("ValueInterval", exportDlgValueBytes(f, true));
        file.number("ExportMode", f.ExportMode == 1 ? 1 : 0);
        file.text("SpreadSheetPath", f.SpreadSheetPath);
        file.text("SpreadSheetTitle", f.SpreadSheetTitle);
        file.text("WorkSheetTitle", f.WorkSheetTitle);
        file.text("Path", f.Path);
        file.text("FileTitle", f.FileTitle);
        file.additions(f.FileNameAdditions, false);
    }

    const ExportFileSettings &l = s.ResultList;
    ExportDlgKeyWriter list(registry, base + QStringLiteral("\\ResultList"));
    list.flag("ExportEnabled", l.ExportEnabled);
    list.number("NumberOfValues", l.NumberOfValues);
    list.bytes("ValueConfiguration", exportDlgValueBytes(l, false));
    list.number("ExportMode", l.ExportMode == 1 ? 1 : 0);
    list.flag("StoreValidInfo", l.StoreValidInfo);
    list.text("SpreadSheetPath", l.SpreadSheetPath);
    list.text("SpreadSheetTitle", l.SpreadSheetTitle);
    list.text("WorkSheetTitle", l.WorkSheetTitle);
    list.text("Path", l.Path);
    list.text("FileTitle", l.FileTitle);
    list.additions(l.FileNameAdditions, true);
}

} // namespace

void ExportSettingsController::OKButton_Click() {
    m_engine.DataExportSettings = WorkingSettings;
    AppContext &ctx = m_engine.Context();
    cRegistry &registry = ctx.Registry();
    {
        // One save for the whole tree: a save per value took seconds with many export files.
        RegistryStore::Batch batch(registry.store());
        exportDlgWriteSettings(registry, m_engine.DataExportSettings);

        if (!Panel.Operator.isEmpty()) {
            if (m_env.SetDefaultUserName)
                m_env.SetDefaultUserName(Panel.Operator);
            ExportDlgKeyWriter program(registry,
                                       QString::fromLatin1(AppContext::BaseKey) + QStringLiteral("\\Fieldbench"));
            program.text("DefaultUserName", Panel.Operator);
        }
        // Not stored: the export still runs with these settings, which the next start will not have.
        if (!batch.finish()) {
            ctx.WriteLog(LogTime() + QStringLiteral(": frmASCIIExportSettings.OKButton_Click.Error: ") +
                         QString::number(cRegistry::ErrWriteFailed));
            ctx.ReportSettingsNotSaved(QString::fromLatin1(AppContext::ProgramName));
        }
    }

    MeasurementRecord.Operator = Panel.Operator;
    MeasurementRecord.Location = Panel.Location;
    MeasurementRecord.Description = Panel.Comment;

    const QString infoFile =
        m_env.MeasurementInfoXMLFileName ? m_env.MeasurementInfoXMLFileName(MeasurementIndex) : QString();
    try {
        cXMLMeasurementInfo info;
        info.XMLFileName = infoFile;
        info.ErrorMode = 1;
        info.OnError = [this](int &code) { cMeasurementInfo_OnError(code); };
        info.DoEvents = m_env.DoEvents;
        if (!info.XMLFileName.isEmpty() && m_engine.Context().fileSystem.FileExists(info.XMLFileName))
            info.LoadMeasurementInfo();
        info.setMeasurementOperator(MeasurementRecord.Operator);
        info.setMeasurementLocation(MeasurementRecord.Location);
        info.setMeasurementDescription(MeasurementRecord.Description);
        const double corrected = MeasurementRecord.CorrectedStartTime.value_or(0.0);
        if (corrected != 0.0 && std::isfinite(corrected))
            info.setCorrectedMeasurementTime(QString::number(qint64(std::llround(corrected))));
        info.SaveMeasurementInfo();
    } catch (...) {
        // The export reads the texts and the corrected start from this file: exported now, they would be the
        // former ones. The dialog stays open with what the user typed, to be saved again or cancelled.
        ctx.WriteLog(LogTime() + QStringLiteral(": frmASCIIExportSettings.OKButton_Click.Error: 75"));
        if (m_env.DisplayErrorMessage)
            m_env.DisplayErrorMessage(QStringLiteral("The additional information cannot be saved to \"") + infoFile +
                                      QStringLiteral("\"!"));
        return;
    }

    m_engine.ExportSettingsDialogState[1] = 1;
    Form_Unload();
}
