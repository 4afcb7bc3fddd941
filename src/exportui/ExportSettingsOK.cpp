/*
 * Carries out the OK of the export settings dialog. OKButton_Click merges the edited value lists
 * with the stored values that the dialog did not offer, hands the result to the engine and writes
 * it to the registry in one batch, then puts the operator, location, description and corrected
 * start into the measurement's information file. The registry tree is written through small
 * writers, one per key, which share one cRegistry object. Value lists are numbered from 1: element
 * 0 is a filler and is not written. If the information file cannot be saved, the dialog stays
 * open.
 */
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

    // Writes 0 for zero and 1 for anything else, so a flag held as -1 is stored as 1.
    void flag(const char *name, qint16 value) { write(name, RegistryStore::REG_DWORD, int(value != 0 ? 1 : 0)); }
    void number(const char *name, int value) { write(name, RegistryStore::REG_DWORD, value); }
    void text(const char *name, const QString &value) { write(name, RegistryStore::REG_SZ, value); }
    void bytes(const char *name, const QByteArray &value) { write(name, RegistryStore::REG_BINARY, value); }
    void additions(const FileNameAdditions &a, bool serialOnly) {
        // The sub-writer points the shared cRegistry at the subkey; the parent's next write sets
        // its own section again, so nothing has to be restored.
        ExportDlgKeyWriter sub(m_reg, m_section + QStringLiteral("\\FileNameAdditions"));
        if (!serialOnly) {
            sub.flag("MeasurementIdentifier", a.MeasurementIdentifier);
            sub.flag("MeasurementTime", a.MeasurementTime);
        }
        sub.flag("SerialNumber", a.SerialNumber);
    }

private:
    // Section, name and type reach SetValue through fields of the shared cRegistry, so each call
    // sets all of them first: left out, a value would land under the key or type of the previous
    // write.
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

// One byte per entry, taken from the low 8 bits, so ids and intervals have to lie in 0 to 255. A
// list of the filler, id 4 with interval 2 and id 9 with interval 0 gives the bytes 4, 9 for the
// ids and 2, 0 for the intervals. An empty list gives no bytes.
QByteArray exportDlgValueBytes(const std::vector<ExportValueEntry> &list, bool intervals) {
    QByteArray out;
    for (size_t k = 1; k < list.size(); ++k)
        out.append(char(quint8(intervals ? list[k].ExportInterval : list[k].ValueId)));
    return out;
}

// The count of a list numbered from 1.
int exportDlgValueCount(const std::vector<ExportValueEntry> &list) {
    // Without the test an empty list would give -1.
    return list.empty() ? 0 : int(list.size()) - 1;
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
    // A mode other than 1 is stored as 0.
    res.number("ExportMode", s.Result.ExportMode == 1 ? 1 : 0);
    res.flag("StoreValidInfo", s.Result.StoreValidInfo);
    res.text("SpreadSheetPath", s.Result.SpreadSheetPath);
    res.text("SpreadSheetTitle", s.Result.SpreadSheetTitle);
    res.text("WorkSheetTitle", s.Result.WorkSheetTitle);
    res.text("Path", s.Result.Path);
    res.text("FileTitle", s.Result.FileTitle);
    res.flag("UseTabSeparation", s.Result.UseTabSeparation);
    res.additions(s.Result.FileNameAdditions, false);

    // Both limits are needed: NumberOfFiles is a separate count and could run past the vector.
    // File 1 goes to the subkey File1, and element 0 has no key.
    for (int n = 1; n <= s.NumberOfFiles && size_t(n) < s.Files.size(); ++n) {
        const ExportFileSettings &f = s.Files[size_t(n)];
        ExportDlgKeyWriter file(registry, base + QStringLiteral("\\File%1").arg(n));
        file.flag("ExportEnabled", f.ExportEnabled);
        file.flag("StoreValidInfo", f.StoreValidInfo);
        // Taken once, so that the count and both byte values describe the same list: a count of 3
        // goes with 3 id bytes and 3 interval bytes.
        const std::vector<ExportValueEntry> values = StoredValueList(f);
        file.number("NumberOfValues", exportDlgValueCount(values));
        file.bytes("ValueConfiguration", exportDlgValueBytes(values, false));
        file.bytes("ValueInterval", exportDlgValueBytes(values, true));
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
    const std::vector<ExportValueEntry> columns = StoredValueList(l);
    list.number("NumberOfValues", exportDlgValueCount(columns));
    list.bytes("ValueConfiguration", exportDlgValueBytes(columns, false));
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

// Merges the stored list with the edited one so that values this measurement does not offer
// survive the edit. A first pass ties each hidden value to the kept value before it, a second
// walks the edited order and puts the hidden ones back. With valid stored ids 3, 7, 5, where 7 is
// not offered, and 5, 3 as the edit, the result is 5, 3, 7; had the user removed 3, it would be 7,
// 5.
std::vector<ExportValueEntry> ExportSettingsController::KeptValueList(const std::vector<ExportValueEntry> &stored,
                                                                      const ExportFileSettings &edited,
                                                                      bool history) const {
    const int ids = history ? FileValueCount : ResultListValueCount;
    const auto valid = [ids](int id) { return id >= 0 && id < ids; };
    std::vector<bool> edits(size_t(ids), false);
    for (int k = 1; k <= edited.NumberOfValues && size_t(k) < edited.Values.size(); ++k)
        if (valid(edited.Values[size_t(k)].ValueId))
            edits[size_t(edited.Values[size_t(k)].ValueId)] = true;

    // Each stored value not offered follows the offered value before it that the user kept (-1: at the top).
    struct Hidden {
        int after;
        ExportValueEntry entry;
    };
    std::vector<Hidden> hidden;
    std::vector<int> storedInterval(size_t(ids), -1);
    std::vector<bool> seen(size_t(ids), false);
    int after = -1;
    for (size_t j = 1; j < stored.size(); ++j) {
        const ExportValueEntry &e = stored[j];
        // As the dialog read the list: ids beyond the table and repeated ones were damage, and stay dropped.
        if (!valid(e.ValueId) || seen[size_t(e.ValueId)])
            continue;
        seen[size_t(e.ValueId)] = true;
        const bool offered = history ? OffersFileValue(e.ValueId) : OffersResultListColumn(e.ValueId);
        if (!offered) {
            // The anchor is -1 or an id found in the edited list, so the second pass meets it and
            // no hidden value is lost.
            hidden.push_back({after, e});
            continue;
        }
        storedInterval[size_t(e.ValueId)] = e.ExportInterval;
        if (edits[size_t(e.ValueId)])
            after = e.ValueId;
    }

    // Starts with the filler at element 0, so the returned list is never empty.
    std::vector<ExportValueEntry> kept(1);
    const auto keepHiddenAfter = [&](int id) {
        for (Hidden &h : hidden)
            if (h.after == id) {
                kept.push_back(h.entry);
                h.after = -2; // kept once
            }
    };
    keepHiddenAfter(-1);
    for (int k = 1; k <= edited.NumberOfValues && size_t(k) < edited.Values.size(); ++k) {
        ExportValueEntry e = edited.Values[size_t(k)];
        const int id = e.ValueId;
        if (history && valid(id)) {
            // An interval this measurement could not take stands in for the stored one until the user picks
            // another: the stored one is kept for the measurements that can.
            const int s = storedInterval[size_t(id)];
            // The edited interval gives way when it equals what the stored one works out to for
            // this measurement, the sign that the user left it alone. The range 0 to 21 also shuts
            // out the -1 of a value that was not stored before.
            if (s >= 0 && s <= 21 && CanChangeExportInterval(id) && e.ExportInterval == WorkingExportInterval(id, s))
                e.ExportInterval = qint16(s);
        }
        kept.push_back(e);
        if (valid(id))
            keepHiddenAfter(id);
    }
    return kept;
}

// Works on a copy of WorkingSettings, so a dialog that stays open after a failed save still has
// its own unmerged lists, and the next OK merges them anew.
void ExportSettingsController::OKButton_Click() {
    // The settings keep the user's whole lists: the dialog's edits with what this measurement did not offer. Each
    // measurement is written with what it offers of them.
    ::DataExportSettings kept = WorkingSettings;
    const auto keep = [](ExportFileSettings &f, std::vector<ExportValueEntry> list) {
        f.Values = std::move(list);
        // The count leaves out the filler; KeptValueList returns at least that element, so the
        // result does not drop below 0.
        f.NumberOfValues = qint16(f.Values.size() - 1);
    };
    for (int n = 1; n <= kept.NumberOfFiles && size_t(n) < kept.Files.size(); ++n) {
        const std::vector<ExportValueEntry> none(1);
        const std::vector<ExportValueEntry> &stored =
            size_t(n) < StoredFileValues.size() ? StoredFileValues[size_t(n)] : none;
        keep(kept.Files[size_t(n)], KeptValueList(stored, kept.Files[size_t(n)], true));
    }
    keep(kept.ResultList, KeptValueList(StoredResultListColumns, kept.ResultList, false));
    m_engine.DataExportSettings = std::move(kept);
    AppContext &ctx = m_engine.Context();
    cRegistry &registry = ctx.Registry();
    {
        // One save for the whole tree: a save per value took seconds with many export files.
        RegistryStore::Batch batch(registry.store());
        exportDlgWriteSettings(registry, m_engine.DataExportSettings);

        // An empty operator leaves the default user name as it was. The write belongs to the batch
        // still open here, so it goes out with the same save.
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
        // Set after loading, so that the new texts go on top of those read from the file.
        info.setMeasurementOperator(MeasurementRecord.Operator);
        info.setMeasurementLocation(MeasurementRecord.Location);
        info.setMeasurementDescription(MeasurementRecord.Description);
        const double corrected = MeasurementRecord.CorrectedStartTime.value_or(0.0);
        // 0 stands for no corrected start, and llround has no defined result for an infinite or
        // NaN value. The time is rounded to a whole number: 1000.5 is stored as 1001.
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
        // Leaves before the dialog state is set and the form unloaded; the engine already has the
        // new settings.
        return;
    }

    m_engine.ExportSettingsDialogState[1] = 1;
    Form_Unload();
}
