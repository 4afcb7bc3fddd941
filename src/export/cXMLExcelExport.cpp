#include "export/cXMLExcelExport.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "export/ExportView.h"
#include "link/AppContext.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "platform/Prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>

namespace workbook_source {

// The content of an element inside a worksheet (a table's rows), left out of the tree and copied through
// on save in pieces of whole elements, each parsed and written on its own.
struct SourceRun {
    qsizetype from = 0, to = 0;
    std::vector<qsizetype> ends; // where each piece ends; the last one at `to`
};

} // namespace workbook_source

namespace {

using workbook_source::SourceRun;

constexpr const char *SpreadsheetNs = "urn:schemas-microsoft-com:office:spreadsheet";
constexpr const char *ExcelNs = "urn:schemas-microsoft-com:office:excel";
constexpr const char *HtmlNs = "http://www.w3.org/TR/REC-html40";
constexpr qint64 WorkbookChunk = 64 * 1024;
// The fixed layout of every saved workbook: one node a line, no indentation.
constexpr unsigned WorkbookFormat = pugi::format_indent | pugi::format_no_declaration;

QByteArray utf8(const QString &s) {
    return s.toUtf8();
}

QString localName(const char *name) {
    const char *colon = std::strchr(name, ':');
    return QString::fromUtf8(colon ? colon + 1 : name);
}

bool isElement(const pugi::xml_node &n, const char *local) {
    return n.type() == pugi::node_element && localName(n.name()) == QLatin1String(local);
}

// A spreadsheet attribute by its local name: "ss:Name", or the name under another prefix.
pugi::xml_attribute ssAttribute(const pugi::xml_node &n, const char *local) {
    const QByteArray wanted = QByteArray("ss:") + local;
    if (pugi::xml_attribute a = n.attribute(wanted.constData()))
        return a;
    for (pugi::xml_attribute a : n.attributes())
        if (std::strchr(a.name(), ':') && localName(a.name()) == QLatin1String(local) &&
            std::strncmp(a.name(), "xmlns", 5) != 0)
            return a;
    return {};
}

QString ssValue(const pugi::xml_node &n, const char *local) {
    return QString::fromUtf8(ssAttribute(n, local).value());
}

void setAttribute(pugi::xml_node n, const char *name, const char *value) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        a = n.append_attribute(name);
    a.set_value(value);
}

// The classic Val of the text after the id's first character, rounded to a whole number: the leading
// number, 0 when there is none.
double styleNumber(const QString &id) {
    const QString t = id.mid(1).trimmed();
    int i = 0;
    QString digits;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        digits += t[i++];
    bool any = false;
    while (i < t.size() && t[i].isDigit()) {
        digits += t[i++];
        any = true;
    }
    if (i < t.size() && t[i] == u'.') {
        digits += t[i++];
        while (i < t.size() && t[i].isDigit()) {
            digits += t[i++];
            any = true;
        }
    }
    return any ? RoundHalfEven(digits.toDouble()) : 0.0;
}

// Text as the tree's own save escapes it, so that spliced rows read exactly like saved ones: in an
// attribute '"', '&', '<' and control characters; in text '&', '<', '>' and control characters but tab,
// line feed and carriage return.
void appendEscaped(QByteArray &out, const QByteArray &text, bool attribute) {
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>' && !attribute)
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else if (c > 0 && c < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r'))) {
            out += "&#";
            out += char('0' + c / 10);
            out += char('0' + c % 10);
            out += ';';
        } else
            out += ch;
    }
}

// One cell in the saved layout: one element a line, the data's text inline.
void appendCell(QByteArray &out, bool styled, const QByteArray &styleID, int index, const QByteArray &type,
                const QByteArray &text) {
    out += "<Cell";
    if (styled) {
        out += " ss:StyleID=\"";
        appendEscaped(out, styleID, true);
        out += '"';
    }
    if (index > 0)
        out += " ss:Index=\"" + QByteArray::number(index) + '"';
    out += ">\n<Data ss:Type=\"";
    appendEscaped(out, type, true);
    out += "\">";
    appendEscaped(out, text, false);
    out += "</Data>\n</Cell>\n";
}

class ByteArrayWriter : public pugi::xml_writer {
public:
    explicit ByteArrayWriter(QByteArray &out) : m_out(out) {}
    void write(const void *data, size_t size) override {
        m_out.append(static_cast<const char *>(data), qsizetype(size));
    }

private:
    QByteArray &m_out;
};

// A piece's tree takes about four times its text; small pieces keep that well below the file's size.
constexpr qsizetype PieceBytes = 256 * 1024;
constexpr unsigned PieceParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi | pugi::parse_fragment;

// The character classes of the XML parser, which the scan below follows to the letter.
bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isStartSymbol(unsigned char c) {
    return c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == ':';
}
bool isSymbol(unsigned char c) {
    return isStartSymbol(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Finds the content of each element directly inside a worksheet (a table's rows), the parts of a workbook
// that grow without bound and that the writer never changes. A run is taken only where the tree would
// write its content exactly as the run's pieces write it: its first node an element or instruction, its
// pieces cut before elements that follow an element with nothing but white space between. False for
// anything the scan does not follow as the parser does; that file is read as one tree. A file that ends
// inside a run keeps the unfinished rest in the tree's part, whose parse then fails as the whole would.
bool findRuns(const QByteArray &bytes, std::vector<SourceRun> &runs) {
    const char *const b = bytes.constData();
    const qsizetype n = bytes.size();
    const auto at = [&](qsizetype i) -> unsigned char { return i < n ? static_cast<unsigned char>(b[i]) : 0; };
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int depth = 0;
    bool inWorksheet = false;
    bool inRun = false;
    SourceRun run;
    bool nodeSeen = false, usable = false;
    qsizetype lastEnd = -1, pieceFrom = 0;
    bool clean = false;                 // nothing but white space since the last element at the run's top ended
    const auto other = [&](bool text) { // a node or comment at the run's top other than an element
        if (!nodeSeen && text)
            usable = false;
        nodeSeen = nodeSeen || text;
        clean = false;
    };
    const auto close = [&](qsizetype to) {
        inRun = false;
        if (!usable || lastEnd < 0)
            return;
        run.to = to;
        if (run.ends.empty() || run.ends.back() != to)
            run.ends.push_back(to);
        runs.push_back(std::move(run));
    };
    bool ended = false; // the file ends inside markup
    while (i < n && !ended) {
        const bool top = inRun && depth == 3;
        if (b[i] != '<') {
            const char *lt = static_cast<const char *>(std::memchr(b + i, '<', size_t(n - i)));
            const qsizetype to = lt ? lt - b : n;
            bool blank = true;
            for (qsizetype k = i; k < to && blank; ++k)
                blank = isSpace(at(k));
            if (!blank) {
                if (depth == 0)
                    return false;
                if (top)
                    other(true);
            }
            i = to;
            continue;
        }
        const unsigned char c = at(i + 1);
        if (isStartSymbol(c)) {
            qsizetype j = i + 2;
            while (isSymbol(at(j)))
                ++j;
            const QByteArray name = QByteArray::fromRawData(b + i + 1, j - i - 1);
            bool selfClosing = false;
            for (;;) {
                if (j >= n) {
                    ended = true;
                    break;
                }
                unsigned char ch = at(j);
                if (ch == '>') {
                    ++j;
                    break;
                }
                if (ch == '/') {
                    if (j + 1 >= n) {
                        ended = true;
                        break;
                    }
                    if (at(j + 1) != '>')
                        return false;
                    selfClosing = true;
                    j += 2;
                    break;
                }
                if (!isSpace(ch))
                    return false;
                while (isSpace(at(j)))
                    ++j;
                ch = at(j);
                if (j >= n || ch == '>' || ch == '/')
                    continue;
                if (!isStartSymbol(ch))
                    return false;
                while (isSymbol(at(j)))
                    ++j;
                while (isSpace(at(j)))
                    ++j;
                if (j >= n) {
                    ended = true;
                    break;
                }
                if (at(j) != '=')
                    return false;
                ++j;
                while (isSpace(at(j)))
                    ++j;
                const unsigned char quote = at(j);
                if (j >= n) {
                    ended = true;
                    break;
                }
                if (quote != '"' && quote != '\'')
                    return false;
                const char *end = static_cast<const char *>(std::memchr(b + j + 1, quote, size_t(n - j - 1)));
                if (!end) {
                    ended = true;
                    break;
                }
                j = end - b + 1;
                if (isStartSymbol(at(j)))
                    return false;
            }
            if (ended)
                break;
            if (top) {
                if (!nodeSeen)
                    nodeSeen = usable = true;
                else if (clean && lastEnd - pieceFrom >= PieceBytes) {
                    run.ends.push_back(lastEnd);
                    pieceFrom = lastEnd;
                }
            }
            if (selfClosing) {
                if (top) {
                    lastEnd = j;
                    clean = true;
                }
            } else {
                ++depth;
                if (depth == 2)
                    inWorksheet = name.mid(name.indexOf(':') + 1) == "Worksheet";
                if (depth == 3 && inWorksheet) {
                    inRun = true;
                    run = SourceRun{j, j, {}};
                    nodeSeen = usable = clean = false;
                    lastEnd = -1;
                    pieceFrom = j;
                }
            }
            i = j;
        } else if (c == '/') {
            qsizetype j = i + 2;
            while (isSymbol(at(j)))
                ++j;
            while (isSpace(at(j)))
                ++j;
            if (j >= n)
                break;
            if (at(j) != '>' || depth == 0)
                return false;
            ++j;
            if (inRun && depth == 4) {
                lastEnd = j;
                clean = true;
            } else if (top) {
                close(i);
            }
            --depth;
            i = j;
        } else if (c == '?') {
            qsizetype j = i + 2;
            if (!isStartSymbol(at(j))) {
                if (j >= n)
                    break;
                return false;
            }
            const qsizetype target = j;
            while (isSymbol(at(j)))
                ++j;
            if (j >= n)
                break;
            if (j - target == 3 && (at(target) | 0x20) == 'x' && (at(target + 1) | 0x20) == 'm' &&
                (at(target + 2) | 0x20) == 'l' && depth > 0)
                return false;
            if (at(j) == '?') {
                if (j + 1 >= n)
                    break;
                if (at(j + 1) != '>')
                    return false;
                j += 2;
            } else if (isSpace(at(j))) {
                const qsizetype end = bytes.indexOf("?>", j);
                if (end < 0)
                    break;
                j = end + 2;
            } else {
                return false;
            }
            if (top) {
                if (!nodeSeen)
                    nodeSeen = usable = true;
                clean = false;
            }
            i = j;
        } else if (c == '!') {
            if (n - i < 4)
                break;
            qsizetype j = 0;
            if (at(i + 2) == '-' && at(i + 3) == '-') {
                const qsizetype end = bytes.indexOf("-->", i + 4);
                if (end < 0)
                    break;
                j = end + 3;
                if (top)
                    other(false);
            } else {
                if (n - i < 9)
                    break;
                if (std::memcmp(b + i, "<![CDATA[", 9) != 0 || depth == 0)
                    return false;
                const qsizetype end = bytes.indexOf("]]>", i + 9);
                if (end < 0)
                    break;
                j = end + 3;
                if (top)
                    other(true);
            }
            i = j;
        } else {
            if (i + 1 >= n)
                break;
            return false;
        }
    }
    if (inRun)
        close(lastEnd);
    return true;
}

} // namespace

// The document of one workbook: the tree of what the opened file holds, with the unattached parts
// beside it, and the rows of the current worksheet on their way to the scratch file.
struct cXMLExcelExport::Document {
    pugi::xml_document doc;
    QByteArray treeText; // what the tree is parsed from in place: the file, or the file without its runs
    QByteArray source;   // the file's bytes when runs of it stay outside the tree
    std::vector<workbook_source::SourceRun> runs;
    pugi::xml_node workbook;
    // Held outside the workbook until the save: the styles, and a new worksheet until it is attached.
    pugi::xml_document side;
    pugi::xml_node styles;
    bool utf16 = false;
    QByteArray token; // marks the places where rows are spliced in

    struct Sheet {
        QString name;
        bool isNew = false;
        bool attached = false;    // a new worksheet is in the workbook
        pugi::xml_node worksheet; // in the workbook (selected, or new and attached)
        pugi::xml_node table;
        std::unique_ptr<QTemporaryFile> rows;
        int id = 0;
    };
    std::vector<std::unique_ptr<Sheet>> sheets; // every worksheet that has received rows here
    Sheet *current = nullptr;
    QByteArray rowText; // one row at a time, in the layout of the saved document

    QString scratchFolder;

    pugi::xml_node placeholder(pugi::xml_node table, int id) {
        pugi::xml_node pi = table.append_child(pugi::node_pi);
        pi.set_name(token.constData());
        pi.set_value(QByteArray::number(id).constData());
        return pi;
    }
};

cXMLExcelExport::cXMLExcelExport(AppContext &ctx) : m_ctx(ctx) {}

cXMLExcelExport::~cXMLExcelExport() = default;

void cXMLExcelExport::log(const QString &routine, const QString &text) const {
    m_lastError = text;
    m_ctx.WriteLog(LogTime() + QStringLiteral(": cXMLExcelExport.") + routine + QStringLiteral(": ") +
                   m_ctx.UserPath(text));
}

void cXMLExcelExport::dropDocument() {
    m_doc.reset();
}

qint16 cXMLExcelExport::OpenExportFile() {
    try {
        dropDocument();
        m_writeFailure.clear();
        auto d = std::make_unique<Document>();
        d->token = "kerno-rows-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const QFileInfo info(XMLFileName);
        d->scratchFolder = info.absolutePath();

        // Kept as it is, and told as a file that does not load is.
        const auto refuse = [this](const QString &why) {
            log(QStringLiteral("OpenExportFile"), QStringLiteral("not loaded, kept: ") + why);
            if (ErrorMode == 1) {
                if (OnError)
                    OnError(1);
            } else if (m_ctx.prompts) {
                m_ctx.prompts->MsgBox(QStringLiteral("Error during load ") + m_ctx.UserPath(XMLFileName) +
                                          QStringLiteral("!"),
                                      Prompts::vbOKOnly, QString::fromLatin1(AppContext::ProgramName));
            }
            return qint16(0);
        };
        if (QString why; !IsFileOrMissing(XMLFileName, &why))
            return refuse(why);

        // The file in chunks, with the load's progress and the abort request checked at each one.
        QByteArray bytes;
        QFile f(XMLFileName);
        QString openError;
        if (OpenRegularFile(f, QIODevice::ReadOnly, &openError)) {
            bytes.reserve(qsizetype(std::min<qint64>(f.size(), qint64(1) << 40)));
            for (;;) {
                const QByteArray chunk = f.read(WorkbookChunk);
                if (chunk.isEmpty())
                    break;
                bytes.append(chunk);
                ++m_loadEventCount;
                if (m_loadEventCount % 100 == 0) {
                    if (m_view)
                        m_view->DisplayTempFileState(m_entry, 6);
                    SafeDoEvents(m_ctx);
                }
                if (m_abortRequested) {
                    SafeDoEvents(m_ctx);
                    break;
                }
            }
            f.close();
        } else if (QFileInfo::exists(XMLFileName)) {
            // There but not readable: never taken for a missing file, which the save would replace.
            log(QStringLiteral("OpenExportFile"), openError);
            return 0;
        }
        if (m_view)
            m_view->DisplayTempFileState(m_entry, 6);
        SafeDoEvents(m_ctx);
        if (m_abortRequested)
            return 0;

        // Only a missing or empty file is a new workbook; any other content is the user's and is kept.
        const bool existing = !bytes.isEmpty();

        // The worksheets' rows stay out of the tree; the tree holds the rest with a mark for each run. A
        // run's pieces are parsed here as well, so that a damaged file is refused as the whole tree's parse
        // would refuse it.
        constexpr unsigned treeParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi;
        pugi::xml_parse_result parsed{};
        bool brokenRun = false;
        if (!bytes.isEmpty() && !m_oneTree && findRuns(bytes, d->runs) && !d->runs.empty()) {
            qsizetype at = 0;
            for (size_t r = 0; r < d->runs.size(); ++r) {
                d->treeText += QByteArray::fromRawData(bytes.constData() + at, d->runs[r].from - at);
                d->treeText += "<?" + d->token + " s" + QByteArray::number(qulonglong(r)) + "?>";
                at = d->runs[r].to;
            }
            d->treeText += QByteArray::fromRawData(bytes.constData() + at, bytes.size() - at);
            d->source = std::move(bytes);
            parsed = d->doc.load_buffer_inplace(d->treeText.data(), size_t(d->treeText.size()), treeParse,
                                                pugi::encoding_auto);
            if (parsed.encoding != pugi::encoding_utf8) {
                // Converted to UTF-8 for the tree, the pieces would not match it: read as one tree.
                d->doc.reset();
                d->runs.clear();
                d->treeText = QByteArray();
                bytes = std::move(d->source);
            } else if (parsed) {
                pugi::xml_document piece;
                for (const workbook_source::SourceRun &run : d->runs) {
                    qsizetype from = run.from;
                    for (const qsizetype to : run.ends) {
                        if (std::memchr(d->source.constData() + from, 0, size_t(to - from)) ||
                            !piece.load_buffer(d->source.constData() + from, size_t(to - from), PieceParse,
                                               pugi::encoding_utf8)) {
                            brokenRun = true;
                            break;
                        }
                        from = to;
                    }
                    if (brokenRun)
                        break;
                }
            }
        } else {
            d->runs.clear();
        }
        if (!bytes.isEmpty()) {
            d->treeText = std::move(bytes);
            parsed = d->doc.load_buffer_inplace(d->treeText.data(), size_t(d->treeText.size()), treeParse,
                                                pugi::encoding_auto);
        }
        if (existing && (brokenRun || !parsed)) {
            const QString why = brokenRun ? QStringLiteral("damaged worksheet rows")
                                          : QStringLiteral("%1 at byte %2")
                                                .arg(QString::fromUtf8(parsed.description()))
                                                .arg(qint64(parsed.offset));
            return refuse(XMLFileName + QStringLiteral(" (") + why + QStringLiteral(")"));
        }
        if (!parsed || !d->doc.document_element()) {
            // A missing or empty file: a new workbook.
            d->doc.reset();
            d->treeText = QByteArray();
            d->source = QByteArray();
            d->runs.clear();
            pugi::xml_node decl = d->doc.append_child(pugi::node_declaration);
            decl.append_attribute("version") = "1.0";
            d->utf16 = XMLEncoding == QLatin1String("UTF-16");
            decl.append_attribute("encoding") = d->utf16 ? "UTF-16" : "UTF-8";
            pugi::xml_node pi = d->doc.append_child(pugi::node_pi);
            pi.set_name("mso-application");
            pi.set_value("progid=\"Excel.Sheet\"");
            d->workbook = d->doc.append_child("Workbook");
        } else {
            for (pugi::xml_node n : d->doc.children())
                if (n.type() == pugi::node_declaration)
                    d->utf16 = QString::fromUtf8(n.attribute("encoding").value())
                                   .compare(QLatin1String("UTF-16"), Qt::CaseInsensitive) == 0;
            const pugi::xml_node root = d->doc.document_element();
            if (isElement(root, "Workbook")) {
                const char *colon = std::strchr(root.name(), ':');
                const QByteArray ns =
                    colon ? "xmlns:" + QByteArray(root.name(), int(colon - root.name())) : QByteArray("xmlns");
                if (QByteArray(root.attribute(ns.constData()).value()) == SpreadsheetNs)
                    d->workbook = root;
            }
            if (!d->workbook) {
                // No message of its own, but the cause for whoever tells it.
                log(QStringLiteral("OpenExportFile"),
                    QStringLiteral("not loaded, kept: ") + XMLFileName + QStringLiteral(" (it holds no workbook)"));
                return 0;
            }
            // The styles leave the workbook until the save; with several, the first is kept.
            for (pugi::xml_node n = d->workbook.last_child(); n;) {
                pugi::xml_node before = n.previous_sibling();
                if (isElement(n, "Styles")) {
                    d->side.remove_children();
                    d->styles = d->side.append_copy(n);
                    d->workbook.remove_child(n);
                }
                n = before;
            }
            if (d->styles) {
                for (pugi::xml_node s : d->styles.children()) {
                    if (!isElement(s, "Style"))
                        continue;
                    StyleEntry e;
                    e.ID = ssValue(s, "ID");
                    const double number = styleNumber(e.ID);
                    if (number > 32767 || number < -32768 || (number >= m_nextStyleNumber && number + 1 > 32767)) {
                        log(QStringLiteral("OpenExportFile"), QStringLiteral("not loaded, kept: ") + XMLFileName +
                                                                  QStringLiteral(" (a style number out of range)"));
                        return 0;
                    }
                    if (number >= m_nextStyleNumber)
                        m_nextStyleNumber = qint16(number + 1);
                    for (pugi::xml_node c : s.children()) {
                        if (isElement(c, "NumberFormat"))
                            e.Format = ssValue(c, "Format");
                        else if (isElement(c, "Alignment"))
                            e.Horizontal = ssValue(c, "Horizontal");
                    }
                    m_styleTable.push_back(e);
                }
            }
        }
        setAttribute(d->workbook, "xmlns", SpreadsheetNs);
        setAttribute(d->workbook, "xmlns:x", ExcelNs);
        setAttribute(d->workbook, "xmlns:ss", SpreadsheetNs);
        setAttribute(d->workbook, "xmlns:html", HtmlNs);
        m_doc = std::move(d);
        return 1;
    } catch (const std::exception &e) {
        log(QStringLiteral("OpenExportFile"), QString::fromUtf8(e.what()));
        dropDocument();
        return 0;
    }
}

qint16 cXMLExcelExport::CreateWorkSheet() {
    if (!m_doc || !m_doc->workbook)
        return 0;
    try {
        // Same-name worksheets go only when the new one is attached, so a failed export keeps them.
        auto sheet = std::make_unique<Document::Sheet>();
        sheet->name = WorkSheetName;
        sheet->isNew = true;
        sheet->id = int(m_doc->sheets.size());
        sheet->rows = std::make_unique<QTemporaryFile>(m_doc->scratchFolder + QStringLiteral("/.kerno-rows-XXXXXX"));
        if (!sheet->rows->open()) {
            sheet->rows =
                std::make_unique<QTemporaryFile>(Folders::SystemTempFolder() + QStringLiteral("/.kerno-rows-XXXXXX"));
            if (!sheet->rows->open()) {
                m_doc->current = nullptr;
                return 0;
            }
        }
        m_doc->current = sheet.get();
        m_doc->sheets.push_back(std::move(sheet));
        return 1;
    } catch (const std::exception &e) {
        log(QStringLiteral("CreateWorkSheet"), QString::fromUtf8(e.what()));
        m_doc->current = nullptr;
        return 0;
    }
}

qint16 cXMLExcelExport::SelectWorkSheet() {
    if (!m_doc || !m_doc->workbook)
        return 0;
    m_doc->current = nullptr;
    for (pugi::xml_node n = m_doc->workbook.last_child(); n; n = n.previous_sibling()) {
        if (!isElement(n, "Worksheet") || ssValue(n, "Name") != WorkSheetName)
            continue;
        pugi::xml_node table;
        for (pugi::xml_node c : n.children())
            if (isElement(c, "Table")) {
                table = c;
                break;
            }
        if (!table)
            continue;
        for (const char *a : {"ExpandedColumnCount", "ExpandedRowCount"})
            if (pugi::xml_attribute at = ssAttribute(table, a))
                table.remove_attribute(at);
        // Rows appended here go on after the table's own, in this worksheet's scratch file.
        auto sheet = std::make_unique<Document::Sheet>();
        sheet->name = WorkSheetName;
        sheet->worksheet = n;
        sheet->table = table;
        sheet->id = int(m_doc->sheets.size());
        sheet->rows = std::make_unique<QTemporaryFile>(m_doc->scratchFolder + QStringLiteral("/.kerno-rows-XXXXXX"));
        if (!sheet->rows->open()) {
            sheet->rows =
                std::make_unique<QTemporaryFile>(Folders::SystemTempFolder() + QStringLiteral("/.kerno-rows-XXXXXX"));
            if (!sheet->rows->open())
                return 0;
        }
        m_doc->placeholder(table, sheet->id);
        m_doc->current = sheet.get();
        m_doc->sheets.push_back(std::move(sheet));
        return 1;
    }
    return 0;
}

QString cXMLExcelExport::AddStyle(const QString &styleID, const QString &styleType, const QString &styleFormat,
                                  const QString &styleAlignmentH) {
    QString id;
    try {
        for (size_t i = 1; i < m_styleTable.size(); ++i) {
            StyleEntry &e = m_styleTable[i];
            if ((styleID.isEmpty() || e.ID == styleID) && (styleFormat.isEmpty() || e.Format == styleFormat) &&
                (styleAlignmentH.isEmpty() || e.Horizontal == styleAlignmentH)) {
                e.Type = styleType;
                return e.ID;
            }
        }
        id = styleID;
        if (id.isEmpty()) {
            if (m_nextStyleNumber == 32767)
                return QString();
            id = QStringLiteral("s%1").arg(m_nextStyleNumber);
            ++m_nextStyleNumber;
        }
        m_styleTable.push_back({id, styleType, styleFormat, styleAlignmentH});
        if ((!styleFormat.isEmpty() || !styleAlignmentH.isEmpty()) && m_doc) {
            Document &d = *m_doc;
            if (!d.styles)
                d.styles = d.side.append_child("Styles");
            for (pugi::xml_node s = d.styles.first_child(); s;) {
                pugi::xml_node next = s.next_sibling();
                if (isElement(s, "Style") && ssValue(s, "ID") == id)
                    d.styles.remove_child(s);
                s = next;
            }
            pugi::xml_node style = d.styles.append_child("Style");
            style.append_attribute("ss:ID") = utf8(id).constData();
            if (!styleFormat.isEmpty())
                style.append_child("NumberFormat").append_attribute("ss:Format") = utf8(styleFormat).constData();
            if (!styleAlignmentH.isEmpty())
                style.append_child("Alignment").append_attribute("ss:Horizontal") = utf8(styleAlignmentH).constData();
        }
        return id;
    } catch (const std::exception &e) {
        log(QStringLiteral("AddStyle"), QString::fromUtf8(e.what()));
        return id;
    }
}

qint16 cXMLExcelExport::SetColumnStyle(qint16 column, const QString &styleID) {
    if (column < 0)
        return 0;
    if (column > m_columnCount)
        m_columnCount = column;
    while (m_columnStyleIDs.size() <= m_columnCount) {
        m_columnStyleIDs << QString();
        m_columnTypes << QString();
        m_columnFormats << QString();
    }
    for (size_t i = m_styleTable.size(); i-- > 1;) {
        const StyleEntry &e = m_styleTable[i];
        if (e.ID == styleID) {
            m_columnStyleIDs[column] = e.ID;
            m_columnTypes[column] = e.Type;
            m_columnFormats[column] = e.Format;
            return 1;
        }
    }
    return 0;
}

qint16 cXMLExcelExport::AddHeaderLine(const QString &content) {
    return AddHeaderLine(content.split(u';'));
}

qint16 cXMLExcelExport::AddHeaderLine(const QStringList &fields) {
    if (!m_doc || !m_doc->current)
        return 0;
    QByteArray &out = m_doc->rowText;
    out.clear();
    if (fields.isEmpty()) {
        out += "<Row />\n";
    } else {
        out += "<Row>\n";
        for (const QString &field : fields)
            appendCell(out, false, QByteArray(), 0, "String", field.toUtf8());
        out += "</Row>\n";
    }
    return putRow(out);
}

qint16 cXMLExcelExport::AddRow(const QString &content) {
    return content.isEmpty() ? AddRow(QStringList()) : AddRow(content.split(u';'));
}

qint16 cXMLExcelExport::AddRow(const QStringList &fields) {
    if (!m_doc || !m_doc->current)
        return 0;
    QByteArray &out = m_doc->rowText;
    out.clear();
    bool skipped = false;
    bool anyCell = false;
    for (int i = 1; i <= fields.size(); ++i) {
        const QString &field = fields[i - 1];
        if (field.isEmpty()) {
            skipped = true;
            continue;
        }
        if (i > m_columnCount) {
            log(QStringLiteral("AddRow"),
                QStringLiteral("row refused, field %1 beyond column %2: ").arg(i).arg(m_columnCount) +
                    fields.join(u';'));
            return 0;
        }
        if (!anyCell)
            out += "<Row>\n";
        anyCell = true;
        const QString &type = m_columnTypes[i];
        QString text = field;
        if (type == QLatin1String("Number"))
            text.replace(u',', u'.');
        appendCell(out, !m_columnFormats[i].isEmpty(), m_columnStyleIDs[i].toUtf8(), skipped ? i : 0, type.toUtf8(),
                   text.toUtf8());
        skipped = false;
    }
    out += anyCell ? "</Row>\n" : "<Row />\n";
    return putRow(out);
}

void RaiseWorkbookWriteFailure(const cXMLExcelExport &book, long number) {
    if (!book.WriteFailure().isEmpty())
        throw FileError(number, book.WriteFailure());
}

// A row into the current worksheet's scratch file. Once one could not be written, the rows there are cut: no
// later row goes in, and the cause stays for the writer to tell and for the save, which refuses the workbook.
qint16 cXMLExcelExport::putRow(const QByteArray &row) {
    if (!m_writeFailure.isEmpty())
        return 0;
    QFile &rows = *m_doc->current->rows;
    errno = 0;
    if (rows.write(row) == row.size())
        return 1;
    // A write that stopped short leaves its cause in errno alone.
    m_writeFailure = XMLFileName + QStringLiteral(": ") + (errno != 0 ? qt_error_string(errno) : rows.errorString());
    return 0;
}

// The current worksheet into the workbook, at its end; a new one replaces the same-name ones there.
bool cXMLExcelExport::attachCurrent() {
    Document &d = *m_doc;
    Document::Sheet *s = d.current;
    if (!s)
        return false;
    if (s->isNew && !s->attached) {
        for (pugi::xml_node n = d.workbook.last_child(); n;) {
            pugi::xml_node before = n.previous_sibling();
            if (isElement(n, "Worksheet") && ssValue(n, "Name") == s->name)
                d.workbook.remove_child(n);
            n = before;
        }
        s->worksheet = d.workbook.append_child("Worksheet");
        s->worksheet.append_attribute("ss:Name") = utf8(s->name).constData();
        s->table = s->worksheet.append_child("Table");
        d.placeholder(s->table, s->id);
        s->attached = true;
    } else {
        s->worksheet.append_move(s->table);
        SafeDoEvents(m_ctx);
        d.workbook.append_move(s->worksheet);
    }
    SafeDoEvents(m_ctx);
    return true;
}

qint16 cXMLExcelExport::CloseWorkSheet() {
    if (!m_doc)
        return 0;
    try {
        return attachCurrent() ? 1 : 0;
    } catch (const std::exception &e) {
        log(QStringLiteral("CloseWorkSheet"), QString::fromUtf8(e.what()));
        return 0;
    }
}

qint16 cXMLExcelExport::SaveExportFile() {
    m_lastError.clear();
    if (!m_doc)
        return 0;
    if (!m_writeFailure.isEmpty()) {
        m_lastError = m_writeFailure;
        dropDocument();
        return 0;
    }
    try {
        if (!attachCurrent()) {
            dropDocument();
            return 0;
        }
        if (m_doc->styles)
            m_doc->workbook.prepend_copy(m_doc->styles);
        SafeDoEvents(m_ctx);
        const bool ok = writeFile();
        dropDocument();
        return ok ? 1 : 0;
    } catch (const std::exception &e) {
        m_lastError = XMLFileName + QStringLiteral(": ") + QString::fromUtf8(e.what());
        dropDocument();
        return 0;
    }
}

// The workbook's bytes in order, handed to the sink: the tree, with each worksheet's new rows spliced in at
// its mark and each run of the opened file copied through piece by piece, in the declared encoding.
bool cXMLExcelExport::emitWorkbook(const std::function<bool(const QByteArray &)> &raw) {
    Document &d = *m_doc;
    QByteArray text;
    ByteArrayWriter w(text);
    d.doc.save(w, "", WorkbookFormat, pugi::encoding_utf8);

    const auto put = [&](const QByteArray &utf8Bytes) {
        if (!d.utf16)
            return raw(utf8Bytes);
        const QString s = QString::fromUtf8(utf8Bytes);
        return raw(QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2));
    };
    // A piece written alone comes out as within the whole: one node a line, no indentation.
    QByteArray pieceText;
    ByteArrayWriter pieceWriter(pieceText);
    const auto putRun = [&](const workbook_source::SourceRun &run) {
        qsizetype from = run.from;
        for (const qsizetype to : run.ends) {
            pugi::xml_document piece;
            if (!piece.load_buffer(d.source.constData() + from, size_t(to - from), PieceParse, pugi::encoding_utf8))
                return false;
            pieceText.clear();
            piece.save(pieceWriter, "", WorkbookFormat, pugi::encoding_utf8);
            if (!put(pieceText))
                return false;
            from = to;
        }
        return true;
    };
    bool ok = d.utf16 ? raw(QByteArray("\xFF\xFE", 2)) : true;
    const QByteArray mark = "<?" + d.token + " ";
    qsizetype at = 0;
    while (ok) {
        const qsizetype found = text.indexOf(mark, at);
        if (found < 0) {
            ok = put(text.mid(at));
            break;
        }
        ok = put(text.mid(at, found - at));
        const qsizetype close = text.indexOf("?>", found);
        if (close < 0) {
            ok = false;
            break;
        }
        const QByteArray value = text.mid(found + mark.size(), close - found - mark.size()).trimmed();
        at = close + 2;
        if (at < text.size() && text[at] == '\n')
            ++at;
        if (!ok)
            break;
        if (value.startsWith('s')) {
            const int run = value.mid(1).toInt();
            if (run >= 0 && size_t(run) < d.runs.size())
                ok = putRun(d.runs[size_t(run)]);
            continue;
        }
        const int id = value.toInt();
        if (id < 0 || size_t(id) >= d.sheets.size())
            continue;
        QTemporaryFile &rows = *d.sheets[size_t(id)]->rows;
        if (!rows.seek(0)) {
            ok = false;
            break;
        }
        QByteArray carry;
        while (ok) {
            QByteArray chunk = rows.read(WorkbookChunk);
            if (chunk.isEmpty())
                break;
            // Whole lines only, so no character is cut in two for the conversion.
            carry += chunk;
            const qsizetype lastLine = carry.lastIndexOf('\n');
            if (lastLine < 0)
                continue;
            ok = put(carry.left(lastLine + 1));
            carry.remove(0, lastLine + 1);
        }
        if (ok && !carry.isEmpty())
            ok = put(carry);
    }
    return ok;
}

// The workbook to a temporary name that replaces the file only when everything was written. A failure is not logged
// here: LastError holds the file and its cause for the caller, who tells it once.
bool cXMLExcelExport::writeFile() {
    const auto failed = [this](const QString &why) {
        m_lastError = why;
        return false;
    };
    if (QString why; !MayWriteFile(XMLFileName, &why))
        return failed(why);
    // The rows still in the scratch files' buffers: a full disk there is the workbook's, told as such.
    for (const auto &sheet : m_doc->sheets) {
        errno = 0;
        if (!sheet->rows->flush())
            return failed(XMLFileName + QStringLiteral(": ") +
                          (errno != 0 ? qt_error_string(errno) : sheet->rows->errorString()));
    }
    QSaveFile out;
    AimSaveFile(out, XMLFileName);
    // Unbuffered: a short write shows at once with its cause, where a buffered one shows at the commit without it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(XMLFileName + QStringLiteral(": ") + out.errorString());
    qint64 written = 0;
    QString cause; // of a failed write; none when the workbook's own parts could not be read back
    const bool ok = emitWorkbook([&](const QByteArray &bytes) {
        if (m_failSaveAfter >= 0 && written + bytes.size() > m_failSaveAfter) {
            cause = QStringLiteral("not written");
            return false;
        }
        errno = 0;
        if (out.write(bytes) != bytes.size()) {
            cause = errno != 0 ? qt_error_string(errno) : out.errorString();
            return false;
        }
        written += bytes.size();
        return true;
    });
    if (!ok) {
        out.cancelWriting();
        out.commit();
        return failed(XMLFileName + QStringLiteral(": ") +
                      (cause.isEmpty() ? QStringLiteral("its worksheets' rows could not be read back") : cause));
    }
    QString error;
    if (!CommitSaveFile(out, &error))
        return failed(error.startsWith(XMLFileName) ? error : XMLFileName + QStringLiteral(": ") + error);
    return true;
}
