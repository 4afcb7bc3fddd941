/*
 * Loads and saves the information about one measurement as an XML file. The fields are held as the
 * text found in the file, and the numeric getters convert that text at each call, so a bad number
 * shows up when it is asked for and not while loading. Saving writes the same texts back
 * unconverted. Loading replaces just the fields whose elements are present and reports read and
 * parse errors either to a callback or in a message box.
 */
#include "records/cXMLMeasurementInfo.h"

#include "core/NumberText.h"
#include "platform/FileSystem.h"
#include "platform/Prompts.h"
#include "records/ProgramName.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>

namespace {

// The leading number of a stored text, rounded half to even, within the given range.
qint64 roundedNumber(const QString &text, qint64 lowest, qint64 highest) {
    // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const double v = std::nearbyint(LeadingNumber(text));
    // The test is negated so that a NaN, which fails every comparison, is refused as well.
    if (!(v >= double(lowest) && v <= double(highest)))
        throw std::overflow_error("number out of range");
    return qint64(v);
}

// Empty text gives -1, which a caller cannot tell from a stored "-1"; a number outside 32 bits,
// such as 2147483648, throws std::overflow_error.
qint32 number32(const QString &text) {
    if (text.isEmpty())
        return -1;
    return qint32(roundedNumber(text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Three states: -1 for empty text, 1 for exactly "1", and 0 for anything else, so "01" and "true"
// count as 0.
int flagValue(const QString &text) {
    if (text.isEmpty())
        return -1;
    return text == QLatin1String("1") ? 1 : 0;
}

// The element is written even when the text is empty, so a later load finds it and clears the
// field instead of leaving the old value.
void appendText(pugi::xml_node parent, const char *name, const QString &text) {
    pugi::xml_node el = parent.append_child(name);
    if (!text.isEmpty())
        el.text().set(text.toUtf8().constData());
}

// The element's text content: all text below it, joined.
QString textOf(pugi::xml_node node) {
    // Goes through the children in document order and calls itself for nested elements: a<b>c</b>d
    // gives "acd".
    QString text;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += QString::fromUtf8(child.value());
        else if (child.type() == pugi::node_element)
            text += textOf(child);
    }
    return text;
}

// A missing element leaves target as it was, so a value from an earlier load stays; an element
// that is there but empty sets it to empty text.
void readInto(pugi::xml_node parent, const char *name, QString &target) {
    const pugi::xml_node el = parent.child(name);
    if (el)
        target = textOf(el);
}

// Collects the output of pugixml in memory, so that the file is written in one go from complete
// bytes.
struct ByteWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void *data, size_t size) override {
        bytes.append(static_cast<const char *>(data), qsizetype(size));
    }
};

} // namespace

// prompts may be null; load errors then show no message box.
cXMLMeasurementInfo::cXMLMeasurementInfo(Prompts *prompts) : m_prompts(prompts) {}

qint32 cXMLMeasurementInfo::MeasurementID() const {
    return number32(m_measurementID);
}
qint32 cXMLMeasurementInfo::FileSize() const {
    return number32(m_fileSize);
}
qint32 cXMLMeasurementInfo::MeasurementStartTime() const {
    return number32(m_startTime);
}
int cXMLMeasurementInfo::ResultAvailable() const {
    return flagValue(m_resultAvailable);
}
int cXMLMeasurementInfo::MeasurementComplete() const {
    return flagValue(m_complete);
}

// The range here is 16 bits, so 32768 throws although the result is an int.
int cXMLMeasurementInfo::StorageFileInfoVersion() const {
    if (m_infoVersion.isEmpty())
        return -1;
    return int(roundedNumber(m_infoVersion, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

// Returns 0 whenever it returns; a failed write throws std::runtime_error, and DoEvents is then
// not called. With an empty XMLFileName nothing is written and the result is still 0.
int cXMLMeasurementInfo::SaveMeasurementInfo() {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("MeasurementInformation");
    // The declaration has to come first in the document, hence the insertion before root. Its
    // encoding must agree with the one given to doc.save below.
    pugi::xml_node declaration = doc.insert_child_before(pugi::node_declaration, root);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-16";

    appendText(root, "Version", QStringLiteral("1.2.0"));
    pugi::xml_node additional = root.append_child("AdditionalInformation");
    appendText(additional, "MeasurementOperator", m_operator);
    appendText(additional, "MeasurementLocation", m_location);
    appendText(additional, "MeasurementDescription", m_description);
    // MeasurementTime appears in both sections: the corrected time here, the start time under
    // StorageFileInformation.
    appendText(additional, "MeasurementTime", m_correctedTime);
    pugi::xml_node info = root.append_child("StorageFileInformation");
    appendText(info, "Version", m_infoVersion);
    appendText(info, "MeasurementID", m_measurementID);
    appendText(info, "MeasurementTime", m_startTime);
    appendText(info, "MeasurementComplete", m_complete);
    appendText(info, "FileSize", m_fileSize);
    appendText(info, "Result", m_resultAvailable);
    appendText(info, "StorageIntervals", m_intervals);
    appendText(info, "MeasurementConfiguration", m_configuration);
    appendText(info, "OctaveConfiguration", m_octaveConfiguration);

    if (!XMLFileName.isEmpty()) {
        ByteWriter writer;
        doc.save(writer, "\t", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf16_le);
        if (!WriteFileAtomically(XMLFileName, writer.bytes))
            throw std::runtime_error("cannot write " + XMLFileName.toStdString());
    }
    if (DoEvents)
        DoEvents();
    return 0;
}

// ErrorMode 1 keeps the message box away even when OnError is not set; the error then goes
// unreported.
void cXMLMeasurementInfo::reportLoadError(int code) {
    if (ErrorMode == 1) {
        if (OnError)
            OnError(code);
        return;
    }
    if (!m_prompts)
        return;
    m_prompts->MsgBox(LoadErrorText(code), Prompts::vbOKOnly, QString::fromLatin1(FieldbenchProgramName));
}

QString cXMLMeasurementInfo::LoadErrorText(int code) const {
    return code == 2 ? QStringLiteral("File (") + XMLFileName + QStringLiteral(") not found!")
                     : QStringLiteral("Error during load ") + XMLFileName + QStringLiteral("!");
}

// Returns 0 on success and 1 for every failure; the codes 1 and 2 go to reportLoadError alone and
// choose the message.
int cXMLMeasurementInfo::LoadMeasurementInfo() {
    // Something there that is no file (a pipe would hold the program in its open) does not load.
    if (!IsFileOrMissing(XMLFileName)) {
        reportLoadError(1);
        return 1;
    }
    QFile file(XMLFileName);
    QByteArray bytes;
    if (!XMLFileName.isEmpty() && OpenRegularFile(file, QIODevice::ReadOnly))
        bytes = file.readAll();
    // Nothing read (missing, unreadable or empty file) is "not found"; anything else that fails is broken.
    if (bytes.isEmpty()) {
        reportLoadError(2);
        return 1;
    }
    pugi::xml_document doc;
    // Text made of white space is kept where it is an element's sole content, so a location of one
    // blank survives, while the indentation between elements is dropped. The encoding is detected
    // from the bytes, so files other than UTF-16 load too.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata_single,
                        pugi::encoding_auto);
    if (!parsed) {
        reportLoadError(1);
        return 1;
    }

    // A well-formed file without the expected elements gives 1 with no report. Version has to be
    // present, but its text is not compared.
    const pugi::xml_node root = doc.child("MeasurementInformation");
    if (!root || !root.child("Version"))
        return 1;
    const pugi::xml_node additional = root.child("AdditionalInformation");
    if (!additional)
        return 1;
    readInto(additional, "MeasurementOperator", m_operator);
    readInto(additional, "MeasurementLocation", m_location);
    readInto(additional, "MeasurementDescription", m_description);
    readInto(additional, "MeasurementTime", m_correctedTime);
    // The four texts above have already been replaced if this section is missing and the result is
    // 1.
    const pugi::xml_node info = root.child("StorageFileInformation");
    if (!info)
        return 1;
    readInto(info, "Version", m_infoVersion);
    readInto(info, "MeasurementID", m_measurementID);
    readInto(info, "MeasurementTime", m_startTime);
    readInto(info, "MeasurementComplete", m_complete);
    readInto(info, "FileSize", m_fileSize);
    readInto(info, "Result", m_resultAvailable);
    readInto(info, "StorageIntervals", m_intervals);
    readInto(info, "MeasurementConfiguration", m_configuration);
    readInto(info, "OctaveConfiguration", m_octaveConfiguration);
    return 0;
}
