/*
 * Collects the files, results and events of one measurement in memory and appends them as a
 * Measurement element to an XML index on disk. The Add methods return positions that the matching
 * Delete methods take; a delete only marks an entry inactive, and the save skips it.
 * SaveMeasurementDescription reads the whole index, adds the new element to the tree and writes
 * everything back. The two free functions at the end build a time text and fill in the band layout
 * of an octave file.
 */
#include "export/cXMLMeasurementDescription.h"

#include "core/Helpers.h"
#include "core/NumberText.h"
#include "link/AppContext.h"
#include "platform/Prompts.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <pugixml.hpp>

namespace {

// Gathers the serialized document in memory, so the index file is not opened for writing until the
// whole text exists.
class IndexByteWriter : public pugi::xml_writer {
public:
    QByteArray bytes;
    // pugixml may deliver the output in several pieces, so each call appends to what came before.
    void write(const void *data, size_t size) override {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
};

// Adds an attribute without looking for one of the same name, so a name may be set once per node.
// The UTF-8 temporary lives until the statement ends, long enough for pugixml to copy the text.
void setIndexAttribute(pugi::xml_node n, const char *name, const QString &value) {
    n.append_attribute(name) = value.toUtf8().constData();
}

// The entry keeps its place in the list, so the positions handed out for other entries stay valid.
// A negative position throws; 0 and positions past the end are ignored.
template <typename Entry> void deactivateIndexEntry(std::vector<Entry> &list, qint16 position) {
    if (position < 0)
        throw RunTimeError(9, QStringLiteral("Subscript out of range"));
    if (position >= 1 && size_t(position) < list.size())
        list[size_t(position)].Active = false;
}

// Returns the new entry's index as its position. Slot 0 is skipped by deletes and by the save, so
// real entries start at 1.
template <typename Entry> qint16 appendIndexEntry(std::vector<Entry> &list, Entry entry) {
    // The new index equals the size before the append. With 32767 elements the entry gets position
    // 32767, the last that fits a qint16; with 32768 it would not fit, so this throws and the list
    // stays unchanged.
    if (list.size() > size_t(std::numeric_limits<qint16>::max()))
        throw RunTimeError(6, QStringLiteral("Overflow"));
    entry.Active = true;
    list.push_back(std::move(entry));
    return qint16(list.size() - 1);
}

} // namespace

qint16 cXMLMeasurementDescription::AddResult(const QString &Name, const QString &Source, const QString &Category,
                                             const QString &Value) {
    return appendIndexEntry(m_results, ResultEntry{Name, Source, Category, Value, true});
}

void cXMLMeasurementDescription::DeleteResult(qint16 position) {
    deactivateIndexEntry(m_results, position);
}

// Slot 0 is kept, so the next entry gets position 1 again. Positions returned earlier must not be
// used after this, as they may now name a different entry.
void cXMLMeasurementDescription::ClearResults() {
    m_results.resize(1);
}

qint16 cXMLMeasurementDescription::AddEvent(const QString &Name, const QString &Value, const QString &Time) {
    return appendIndexEntry(m_events, EventEntry{Name, Value, Time, true});
}

void cXMLMeasurementDescription::DeleteEvent(qint16 position) {
    deactivateIndexEntry(m_events, position);
}

void cXMLMeasurementDescription::ClearEvents() {
    m_events.resize(1);
}

// The returned position is for DeleteFile, while Id only decides the order in the saved index.
// Several entries may share an Id.
qint16 cXMLMeasurementDescription::AddFile(const QString &Name, const QString &FileName, const QString &Source,
                                           const QString &Category, const QString &SamplePeriod,
                                           const QString &NameSupplement, qint16 Id) {
    FileEntry e;
    e.Name = Name;
    e.FileName = FileName;
    e.Source = Source;
    e.Category = Category;
    e.SamplePeriod = SamplePeriod;
    e.NameSupplement = NameSupplement;
    e.Id = Id;
    const qint16 position = appendIndexEntry(m_files, std::move(e));
    // Raised only after the append has succeeded. The save runs its Ids up to this value, so an
    // entry above it would not be written.
    m_highestFileId = std::max(m_highestFileId, Id);
    return position;
}

qint16 cXMLMeasurementDescription::AddOctaveFile(const QString &Name, const QString &FileName, const QString &Source,
                                                 const QString &SamplePeriod, const QString &Start, qint16 Fraction,
                                                 qint16 StartBand, qint16 NumberOfBands, const QString &NameSupplement,
                                                 qint16 Id) {
    FileEntry e;
    e.Name = Name;
    e.FileName = FileName;
    e.Source = Source;
    e.Category = QStringLiteral("Octave");
    e.SamplePeriod = SamplePeriod;
    e.Start = Start;
    e.Fraction = Fraction;
    e.StartBand = StartBand;
    e.NumberOfBands = NumberOfBands;
    e.NameSupplement = NameSupplement;
    e.Id = Id;
    const qint16 position = appendIndexEntry(m_files, std::move(e));
    m_highestFileId = std::max(m_highestFileId, Id);
    return position;
}

void cXMLMeasurementDescription::DeleteFile(qint16 position) {
    deactivateIndexEntry(m_files, position);
}

// The highest Id is not lowered here; a later save merely makes passes that match nothing.
void cXMLMeasurementDescription::ClearFiles() {
    m_files.resize(1);
}

// Returns 0 once the index is written and 1 when the existing file cannot be parsed, which is
// reported first. Failures to open or write the file, and a missing Repository element, are
// thrown.
qint16 cXMLMeasurementDescription::SaveMeasurementDescription() {
    pugi::xml_document doc;
    QFile existing(XMLFileName);
    QByteArray source;
    if (existing.exists()) {
        // There but unreadable is a failure, never taken for a missing index that a save would replace.
        if (!existing.open(QIODevice::ReadOnly))
            throw RunTimeError(75, existing.errorString());
        source = existing.readAll();
        existing.close();
    }
    pugi::xml_parse_result parsed{};
    // Stands for an index that is missing or has no bytes. A file holding only blanks is not
    // empty, so it fails to parse and takes the error path below.
    parsed.status = pugi::status_no_document_element;
    // parse_full keeps comments, processing instructions and the doctype, which the default
    // options would drop from the file on writing back.
    if (!source.isEmpty())
        parsed = doc.load_buffer(source.constData(), size_t(source.size()), pugi::parse_full, pugi::encoding_auto);
    // Only a missing or empty index is new; whatever else the file holds is kept.
    if (!source.isEmpty() && !parsed) {
        if (ErrorMode == 1) {
            if (OnError)
                OnError(1);
        } else if (m_ctx.prompts) {
            m_ctx.prompts->MsgBox(QStringLiteral("Error during load ") + XMLFileName + QStringLiteral("!"),
                                  Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
        }
        // Leaves before anything is written, so the unreadable index stays as it is.
        return 1;
    }
    pugi::xml_node root;
    if (!parsed) {
        doc.reset();
        pugi::xml_node decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        root = doc.append_child("Repository");
    } else {
        root = doc.child("Repository");
        if (!root)
            throw RunTimeError(91, QStringLiteral("The index has no Repository element"));
        // It is written back in UTF-8 whatever it was read in.
        if (pugi::xml_node decl = doc.first_child(); decl.type() == pugi::node_declaration) {
            if (pugi::xml_attribute enc = decl.attribute("encoding"))
                enc = "UTF-8";
        }
    }

    // Appended after the existing measurements without comparing names. The lists are not cleared
    // by a save, so saving twice adds two elements.
    pugi::xml_node m = root.append_child("Measurement");
    const std::pair<const char *, const QString *> header[] = {
        {"Name", &MeasurementName},
        {"Directory", &MeasurementDirectory},
        {"Size", &MeasurementSize},
        {"AnalyzerSoftware", &AnalyzerSoftware},
        {"AnalyzerSoftwareVersion", &AnalyzerSoftwareVersion},
        {"AnalyzerSoftwareManufacturer", &AnalyzerSoftwareManufacturer},
        {"AnalyzerHardware", &AnalyzerHardware},
        {"AnalyzerHardwareVersion", &AnalyzerHardwareVersion},
        {"AnalyzerHardwareFirmware", &AnalyzerHardwareFirmware},
        {"AnalyzerHardwareSerialNumber", &AnalyzerHardwareSerialNumber},
        {"AnalyzerHardwareManufacturer", &AnalyzerHardwareManufacturer},
        {"AnalyzerMeasurementFile", &AnalyzerMeasurementFile},
        {"Start", &MeasurementStart},
        {"End", &MeasurementEnd},
        {"Length", &MeasurementLength},
        {"Operator", &MeasurementOperator},
        {"Location", &MeasurementLocation},
        {"Description", &MeasurementDescription},
    };
    for (const auto &[name, value] : header)
        setIndexAttribute(m, name, *value);

    // By Id, entries of one Id in the order they were added; a negative Id is never reached.
    for (int id = 0; id <= m_highestFileId; ++id) {
        // Entries with Ids 2, 0, 2 are written as 0, 2, 2. The outer counter is an int so that it
        // can step past 32767 and end the loop.
        for (size_t i = 1; i < m_files.size(); ++i) {
            const FileEntry &f = m_files[i];
            if (f.Id != id || !f.Active)
                continue;
            pugi::xml_node e = m.append_child("File");
            setIndexAttribute(e, "Name", f.Name);
            setIndexAttribute(e, "FileName", f.FileName);
            setIndexAttribute(e, "Source", f.Source);
            setIndexAttribute(e, "Category", f.Category);
            if (!f.SamplePeriod.isEmpty())
                setIndexAttribute(e, "SamplePeriod", f.SamplePeriod);
            if (!f.Start.isEmpty())
                setIndexAttribute(e, "Start", f.Start);
            // Decided by the category text, so an entry from AddFile with this category gets the
            // three attributes too.
            if (f.Category == QLatin1String("Octave")) {
                e.append_attribute("Fraction") = int(f.Fraction);
                e.append_attribute("StartBand") = int(f.StartBand);
                e.append_attribute("NumberOfBands") = int(f.NumberOfBands);
            }
            if (!f.NameSupplement.isEmpty())
                setIndexAttribute(e, "NameSupplement", f.NameSupplement);
        }
    }
    for (size_t i = 1; i < m_results.size(); ++i) {
        const ResultEntry &r = m_results[i];
        if (!r.Active)
            continue;
        pugi::xml_node e = m.append_child("Result");
        setIndexAttribute(e, "Name", r.Name);
        setIndexAttribute(e, "Source", r.Source);
        setIndexAttribute(e, "Category", r.Category);
        setIndexAttribute(e, "Value", r.Value);
    }
    for (size_t i = 1; i < m_events.size(); ++i) {
        const EventEntry &ev = m_events[i];
        if (!ev.Active)
            continue;
        pugi::xml_node e = m.append_child("Event");
        setIndexAttribute(e, "Name", ev.Name);
        setIndexAttribute(e, "Time", ev.Time);
        // An event without a value omits the attribute, whereas a result's Value is written even
        // when empty.
        if (!ev.Value.isEmpty())
            setIndexAttribute(e, "Value", ev.Value);
    }

    IndexByteWriter out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    QFile f(XMLFileName);
    // A short write counts as a failure, and the flush brings out errors that buffering would hold
    // back.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out.bytes) != out.bytes.size() || !f.flush()) {
        // Taken before the close, which can clear the error text.
        const QString why = f.errorString();
        f.close();
        throw RunTimeError(75, why);
    }
    f.close();
    if (f.error() != QFileDevice::NoError)
        throw RunTimeError(75, f.errorString());
    return 0;
}

// Adds the whole seconds of startReference and the offset to the start of 2000. A reference of
// 10.9 with 5 offset seconds gives 2000-01-01 00:00:15; a reference that is not finite counts as
// 0.
QString FormatTimeStampText(double startReference, const DeviceTime &offset) {
    static const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    // Rounds down for negative values too, so -0.5 becomes -1 and not 0.
    const double whole = std::isfinite(startReference) ? std::floor(startReference) : 0.0;
    // Calendar arithmetic without time zones: the texts are the device's local times.
    const QDateTime at = base.addSecs(qint64(std::clamp(whole, -1e13, 1e13)) + offset.Seconds);
    // Fraction counts 256ths of a second: 128 gives 128000 / 256 = 500, written as .500.
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('.') +
           FormatScaled(qint64(offset.Fraction) * 1000, 256, QStringLiteral("000"));
}

// Mode -1 selects fraction 3 with 34 bands from -20; every other value, 0 included, selects
// fraction 1 with 11 bands from -6. The entry's position is not passed back to the caller.
void AddOctaveFileEntry(cXMLMeasurementDescription &index, int thirdOctaveMode, const QString &Name,
                        const QString &FileName, const QString &SamplePeriod, const QString &Start, bool PostProcessed,
                        qint16 Id) {
    const bool third = thirdOctaveMode == -1;
    index.AddOctaveFile(Name, FileName, QStringLiteral("CH1"), SamplePeriod, Start, third ? 3 : 1, third ? -20 : -6,
                        third ? 34 : 11, PostProcessed ? QStringLiteral("(post processed)") : QString(), Id);
}
