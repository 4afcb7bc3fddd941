/*
 * Converts a setup between the hand-over record and a UTF-16 XML file, in which the channels 0 to
 * 28 have one element each with index, name, intervals and options. A load starts from a copy of
 * the record filled with defaults, overlays what the file holds and copies it back as its last
 * step. Failures thrown as XmlError end in a log line and the return value 1, while a file that
 * cannot be opened or parsed goes through reportLoadFailure. The ChannelNames table ties saving
 * and loading together.
 */
#include "setup/cXMLConfiguration.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "link/AppContext.h"
#include "platform/FileSystem.h"
#include "platform/Prompts.h"
#include "setup/SetupHelpers.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <pugixml.hpp>
#include <utility>

using namespace setupfiles;

// Indexed by channel number. Saving writes these texts and loading compares against them, so a
// changed text makes LoadConfiguration skip that channel in files already stored.
const std::array<const char *, 29> cXMLConfiguration::ChannelNames = {
    "Time",   "LAF",         "LAFmax",        "LAS",        "LASmax",     "LCpeak",  "LAeq",      "LAE",
    "LAFTeq", "LAFTeq-LAeq", "LCpeak>(1)",    "LCpeak>(2)", "LCpeak>(3)", "LAFn(1)", "LAFn(2)",   "LAFn(3)",
    "LAFmin", "LASmin",      "LCF",           "LCFmin",     "LCFmax",     "LCeq",    "LCeq-LAeq", "LAFT",
    "LAImax", "LAIeq",       "LAIeqDiffLAeq", "LApeak",     "Octave"};

namespace {

// The run-time failures of a load or save, with the error number that the log line carries and, where the file
// system gave one, the file and the cause.
struct XmlError {
    explicit XmlError(int number, QString reason = {}) : Number(number), Reason(std::move(reason)) {}
    int Number;
    QString Reason;
};
constexpr int ErrOverflow = 6;
constexpr int ErrNoObject = 91;
constexpr int ErrFileAccess = 75;

class ByteWriter : public pugi::xml_writer {
public:
    QByteArray out;
    // pugixml hands its output over in pieces, so a call appends to what came before.
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), qsizetype(size)); }
};

QString text(const pugi::xml_node &n) {
    return QString::fromUtf8(n.text().get());
}

// The element's text read as its leading decimal number, rounded half to even into 16 bits.
qint16 number(const pugi::xml_node &n) {
    const double v = std::nearbyint(LeadingNumber(text(n)));
    // The negated test also refuses NaN, for which both comparisons are false. 2.5 gives 2, 3.5
    // gives 4, and 32767.5 rounds to 32768 and throws, which ends the whole load and not just this
    // element.
    if (!(v >= -32768.0 && v <= 32767.0))
        throw XmlError{ErrOverflow};
    return qint16(v);
}

pugi::xml_node addText(pugi::xml_node parent, const char *name, const QString &value) {
    pugi::xml_node e = parent.append_child(name);
    e.text().set(value.toUtf8().constData());
    return e;
}

pugi::xml_node addNumber(pugi::xml_node parent, const char *name, int value) {
    return addText(parent, name, QString::number(value));
}

} // namespace

cXMLConfiguration::cXMLConfiguration(const AppContext &ctx, DeviceSetupRecord &setupTransfer)
    : m_ctx(ctx), m_transfer(setupTransfer) {}

qint16 cXMLConfiguration::SaveConfiguration() {
    const DeviceSetupRecord w = m_transfer;
    try {
        pugi::xml_document doc;
        pugi::xml_node decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-16";
        pugi::xml_node root = doc.append_child("Setup");
        addText(root, "Version", Version);
        addText(root, "Description", RemoveFileExtension(FileTitle(m_ctx.UserPath(w.SourcePath))));
        pugi::xml_node channels = root.append_child("MeasurementChannels");
        for (int n = 0; n <= 28; ++n) {
            const size_t i = size_t(n);
            pugi::xml_node ch = channels.append_child("Channel");
            addNumber(ch, "Index", n);
            addText(ch, "Description", QString::fromLatin1(ChannelNames[i]));
            addText(ch, "DisplayEnabled", (w.DisplayMask >> n) & 1 ? QStringLiteral("1") : QStringLiteral("0"));
            addNumber(ch, "DisplayInterval", w.DisplayCode[i]);
            // The storage code of the spectrum, channel 28, lives in element 30; LoadConfiguration
            // puts it back there.
            addNumber(ch, "StorageInterval", n == 28 ? w.StorageCode[30] : w.StorageCode[i]);
            addNumber(ch, "PrintInterval", w.PrintCode[i]);
            pugi::xml_node options = ch.append_child("Options");
            // Elements 1 to 3 of the threshold and percentile arrays belong to channels 10 to 12
            // and 13 to 15: channel 11 takes PeakThreshold[2], channel 14 takes LAFnPercent[2].
            // Element 0 is not written.
            if (n == 7)
                addText(options, "Weighting", w.LAEWeighting != 0 ? QStringLiteral("1") : QStringLiteral("0"));
            else if (n >= 10 && n <= 12)
                addNumber(options, "Threshold", w.PeakThreshold[i - 9]);
            else if (n >= 13 && n <= 15)
                addNumber(options, "Percentile", w.LAFnPercent[i - 12]);
            else if (n == 28) {
                addNumber(options, "OctaveDisplayWeighting", w.OctaveDisplayWeight);
                addNumber(options, "OctaveStorageWeighting", w.OctaveStorageWeight);
                addText(options, "ThirdOctaveMode", w.ThirdOctave != 0 ? QStringLiteral("1") : QStringLiteral("0"));
            }
        }
        addText(root, "MeasurementSynchronisation", w.Synchronisation != 0 ? QStringLiteral("1") : QStringLiteral("0"));

        ByteWriter bytes;
        // The bytes have to match the UTF-16 named in the declaration; the byte order mark lets
        // the detection in LoadConfiguration recognise them.
        doc.save(bytes, "", pugi::format_raw | pugi::format_write_bom, pugi::encoding_utf16_le);
        if (QString why; !WriteFileAtomically(w.SourcePath, bytes.out, &why))
            throw XmlError{ErrFileAccess,
                           why.startsWith(w.SourcePath) ? why : w.SourcePath + QStringLiteral(": ") + why};
    } catch (const XmlError &e) {
        SaveFailure = m_ctx.UserPath(e.Reason);
        m_ctx.WriteLog(LogTime() + QStringLiteral(": cXMLConfiguration.SaveConfiguration.Error: ") +
                       QString::number(e.Number) +
                       (SaveFailure.isEmpty() ? QString() : QStringLiteral(": ") + SaveFailure));
        return 1;
    }
    SaveFailure.clear();
    return 0;
}

// Tells of a file that could not be opened or parsed. With ErrorMode 1 and no OnError set, or in
// the other modes without prompts, the failure shows only in LoadConfiguration's return value.
void cXMLConfiguration::reportLoadFailure(int code, const QString &path) {
    if (ErrorMode == 1) {
        if (OnError)
            OnError(code);
        return;
    }
    if (!m_ctx.prompts)
        return;
    const QString shown = m_ctx.UserPath(path);
    const QString msg = code == 1 ? QStringLiteral("Error during load ") + shown + QStringLiteral("!")
                                  : QStringLiteral("File (") + shown + QStringLiteral(") not found!");
    m_ctx.prompts->MsgBox(msg, Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
}

qint16 cXMLConfiguration::LoadConfiguration() {
    DeviceSetupRecord w = m_transfer;
    // Channels that the file lacks, or that the loop below skips, keep these values.
    w.StorageCode.fill(15);
    w.DisplayCode.fill(15);
    w.PrintCode.fill(0);
    w.SetupName = QStringLiteral("no name");
    w.LiveValueMask = 0;
    w.DisplayMask = 0;
    w.LAEWeighting = 0;
    w.PeakThreshold = {0, 80, 90, 100};
    w.LAFnPercent = {0, 50, 90, 95};
    w.OctaveDisplayWeight = 0;
    w.OctaveStorageWeight = 0;
    w.FromDevice = 0;
    w.Synchronisation = 0;
    w.Changed = 0;
    // A file without a spectrum mode reads octave mode, whatever the previous setup held.
    w.ThirdOctave = 0;

    pugi::xml_document doc;
    {
        // Something there that is no file (a pipe would hold the program in its open) does not load.
        if (!IsFileOrMissing(w.SourcePath)) {
            reportLoadFailure(1, w.SourcePath);
            return 1;
        }
        // A missing path passes the check above and fails at the open, so it is reported with code
        // 2 and not 1.
        QFile file(w.SourcePath);
        if (!OpenRegularFile(file, QIODevice::ReadOnly)) {
            reportLoadFailure(2, w.SourcePath);
            return 1;
        }
        const QByteArray data = file.readAll();
        // The encoding is detected from the data, so UTF-8 files load as well as the UTF-16 ones
        // written by SaveConfiguration.
        if (!doc.load_buffer(data.constData(), size_t(data.size()), pugi::parse_default, pugi::encoding_auto)) {
            reportLoadFailure(1, w.SourcePath);
            return 1;
        }
    }

    try {
        const pugi::xml_node root = doc.document_element();
        // A well-formed file with another root element or without a Version is refused. From here
        // on a failure is logged by its number and does not go through reportLoadFailure.
        if (!root || std::string_view(root.name()) != "Setup" || !root.child("Version"))
            throw XmlError{ErrNoObject};
        // Set before the channel loop, which needs it to recognise files of the first format.
        Version = text(root.child("Version"));
        // The setup's name comes from the file name; the Description that a save writes under the
        // root is not read back.
        w.SetupName = RemoveFileExtension(FileTitle(m_ctx.UserPath(w.SourcePath)));

        const pugi::xml_node channels = root.child("MeasurementChannels");
        if (!channels)
            throw XmlError{ErrNoObject};
        // Collects one bit per enabled channel. Bits are added and not removed, so if a channel
        // occurs twice, one DisplayEnabled of 1 is enough; for the display and print codes the
        // later element decides.
        qint32 mask = 0;
        for (const pugi::xml_node ch : channels.children("Channel")) {
            const pugi::xml_node index = ch.child("Index");
            if (!index)
                continue;
            int n = number(index);
            if (n < 0 || n > 28)
                continue;
            const pugi::xml_node description = ch.child("Description");
            if (!description)
                continue;
            const QString name = text(description);
            // Index and name have to agree, or the channel is passed over. In version 1.0.0 an
            // index of 25 named Octave is moved to 28, whereas 25 named LAIeq matches directly.
            if (name != QLatin1String(ChannelNames[size_t(n)])) {
                // Files of the first format numbered the spectrum 25.
                if (Version == QLatin1String("1.0.0") && n == 25 && name == QLatin1String("Octave"))
                    n = 28;
                else
                    continue;
            }
            const size_t i = size_t(n);

            if (const pugi::xml_node e = ch.child("DisplayEnabled"); e && number(e) == 1)
                mask |= qint32(1) << n;
            // Without a display interval, Time, LAF, LAS and LCF get 5, LAFT gets 7 and the other
            // channels 15.
            if (const pugi::xml_node e = ch.child("DisplayInterval"))
                w.DisplayCode[i] = number(e);
            else
                w.DisplayCode[i] = (n == 0 || n == 1 || n == 3 || n == 18) ? 5 : n == 23 ? 7 : 15;
            if (const pugi::xml_node e = ch.child("PrintInterval"))
                w.PrintCode[i] = number(e);
            else
                w.PrintCode[i] = 0;
            if (const pugi::xml_node e = ch.child("StorageInterval"))
                w.StorageCode[n == 28 ? 30 : i] = number(e);

            const pugi::xml_node options = ch.child("Options");
            if (!options)
                continue;
            if (const pugi::xml_node e = options.child("Weighting")) {
                const qint16 v = number(e);
                if (v == 0 || v == 1)
                    w.LAEWeighting = v;
            }
            // The channel test keeps the index within 1 to 3. A value outside 61 to 142 is
            // ignored, so a 60 on channel 10 leaves the default of 80 in place.
            if (const pugi::xml_node e = options.child("Threshold")) {
                const qint16 v = number(e);
                if (v >= 61 && v <= 142 && n >= 10 && n <= 12)
                    w.PeakThreshold[i - 9] = v;
            }
            if (const pugi::xml_node e = options.child("Percentile")) {
                const qint16 v = number(e);
                if (v >= 1 && v <= 99 && n >= 13 && n <= 15)
                    w.LAFnPercent[i - 12] = v;
            }
            // Two element names are accepted for the display weighting. OctaveDisplayWeighting
            // comes second and so wins if a file holds both with valid values.
            for (const char *tag : {"OctaveWeighting", "OctaveDisplayWeighting"}) {
                if (const pugi::xml_node e = options.child(tag)) {
                    const qint16 v = number(e);
                    if (v >= 0 && v <= 2)
                        w.OctaveDisplayWeight = v;
                }
            }
            if (const pugi::xml_node e = options.child("OctaveStorageWeighting")) {
                const qint16 v = number(e);
                if (v >= 0 && v <= 2)
                    w.OctaveStorageWeight = v;
            }
            if (const pugi::xml_node e = options.child("ThirdOctaveMode")) {
                const qint16 v = number(e);
                if (v == 1)
                    w.ThirdOctave = -1;
                else if (v == 0)
                    w.ThirdOctave = 0;
            }
        }
        // Either element switches synchronisation on, and a 0 in one does not cancel a 1 in the
        // other.
        for (const char *tag : {"StorageSynchronisation", "MeasurementSynchronisation"}) {
            const pugi::xml_node e = root.child(tag);
            if (e && text(e) == QLatin1String("1"))
                w.Synchronisation = -1;
        }
        w.LiveValueMask = 0x3FFFFFFF;
        w.DisplayMask = mask;
    } catch (const XmlError &e) {
        m_ctx.WriteLog(LogTime() + QStringLiteral(": cXMLConfiguration.LoadConfiguration.Error: ") +
                       QString::number(e.Number));
        return 1;
    }
    m_transfer = w;
    return 0;
}
