/*
 * Runs the spreadsheet writer against workbooks on disk and checks the saved bytes, or the rows
 * parsed back from them. A Script wraps one writer, makes its calls and notes them with their
 * results, so a case can leave its inputs, calls and output in a sample folder. Small workbooks
 * cover styles, cell rules, worksheet replacement and encodings. Large generated ones are loaded
 * both in pieces and as one tree, which must save the same bytes and refuse the same damage, while
 * the parser's memory is measured. The final test aborts a load and breaks off saves, and expects
 * the old file to remain.
 */
#include "export/cXMLExcelExport.h"
#include "link/AppContext.h"
#include "support/ExportSamples.h"
#include "support/RecordingExportView.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <pugixml.hpp>

namespace {

// Gives a null array when the file cannot be opened, which lets a check run for a case that leaves
// no file behind.
QByteArray sheetFileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeSheetFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A saved workbook as text for the checks: UTF-16 turned into UTF-8.
QString sheetText(const QByteArray &bytes) {
    // FF FE is the byte order mark of little-endian UTF-16. It is skipped, and the remaining bytes
    // are halved to get the count of 16-bit units, which are read in the host's byte order.
    // Without the mark the text is taken as UTF-8.
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    return QString::fromUtf8(bytes);
}

// Worksheet name -> rows, each row its cells as "text" or "#index:text", in document order.
std::vector<std::pair<QString, QStringList>> sheetRows(const QByteArray &bytes) {
    std::vector<std::pair<QString, QStringList>> out;
    pugi::xml_document doc;
    // Text that does not parse gives an empty list, the same as a workbook without worksheets, so
    // the callers assert the size before they index the result.
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return out;
    for (pugi::xml_node ws : doc.document_element().children("Worksheet")) {
        QStringList rows;
        // Reads the first Table of a worksheet; rows in a further Table do not appear in the
        // result.
        for (pugi::xml_node row : ws.child("Table").children("Row")) {
            QStringList cells;
            for (pugi::xml_node cell : row.children("Cell")) {
                QString c = QString::fromUtf8(cell.child("Data").text().get());
                // An ss:Index means that cells before this one were left out. A row written as
                // "Peak;;high" therefore reads back as "Peak|#3:high".
                if (pugi::xml_attribute i = cell.attribute("ss:Index"))
                    c = QStringLiteral("#%1:").arg(i.value()) + c;
                cells << c;
            }
            rows << cells.join(u'|');
        }
        out.emplace_back(QString::fromUtf8(ws.attribute("ss:Name").value()), rows);
    }
    return out;
}

// A workbook of a few MiB whose rows use what the format allows: entities, CDATA, comments and instructions
// between rows, text beside them, CR LF line ends, quotes of both kinds; worksheets whose table starts with
// text, is empty or is followed by more elements.
QByteArray largeWorkbook() {
    // The row count of 9 in the Table tag does not match the rows generated below, so a reader
    // cannot rely on it.
    QByteArray w = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n"
                   "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                   "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
                   "<Styles><Style ss:ID=\"s62\"><NumberFormat ss:Format=\"0.0\"/></Style></Styles>\r\n"
                   "<Worksheet ss:Name=\"History\"><Table ss:ExpandedRowCount=\"9\" ss:ExpandedColumnCount=\"3\">\r\n";
    // Rows are added until 4 MiB are reached. The extras below come in at steps of 997, 1009 and
    // 1013, which are primes, so they meet after row 0 and then fall at different places for the
    // rest of the file.
    for (int i = 0; w.size() < (4 << 20); ++i) {
        w += "<Row><Cell ss:StyleID='s62'><Data ss:Type=\"Number\">" + QByteArray::number(i) +
             ".5</Data></Cell>\r\n<Cell ss:Index = \"3\" ><Data ss:Type='String'>a &amp; b &lt;c&gt; &#233;\xC3\xA9 "
             "&#x41; 'q' \"\r\nline</Data></Cell></Row>\r\n";
        if (i % 997 == 0)
            w += "<!-- a comment -->\r\n<?note between rows?>\r\n";
        if (i % 1009 == 0)
            w += "text beside the rows <![CDATA[ <raw> & ]]>\r\n";
        // The > inside the quoted height is legal XML; a scan that ends the tag at the first >
        // would cut it short.
        if (i % 1013 == 0)
            w += "<Row/><Row ss:Height=\"12>\" ></Row>\r\n";
    }
    // Notes has text before its first row and a second, empty Table; the Table of Empty holds just
    // a line break. These are the append targets of the large workbook test.
    w += "</Table>\r\n<WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\"><Selected/></WorksheetOptions>"
         "\r\n</Worksheet>\r\n<Worksheet ss:Name=\"Notes\"><Table>first text<Row><Cell><Data ss:Type=\"String\">n</Data>"
         "</Cell></Row></Table><Table></Table></Worksheet>\r\n"
         "<Worksheet ss:Name=\"Empty\"><Table>\r\n</Table></Worksheet>\r\n</Workbook>\r\n";
    return w;
}

// The XML library's allocations, counted with their peak while it is installed.
class ParserMemory {
public:
    // The previous functions are fetched in the initialiser list, before the body replaces them,
    // so the destructor can put them back. The hooks are global to pugixml and the counters are
    // static, so two of these objects must not overlap.
    ParserMemory() : m_allocate(pugi::get_memory_allocation_function()), m_free(pugi::get_memory_deallocation_function()) {
        now = peak = 0;
        pugi::set_memory_management_functions(allocate, release);
    }
    // Blocks handed out while this object is installed must be freed before it goes: the restored
    // function would get an address 16 bytes past the real start of the block. The tests therefore
    // keep the Script in an inner scope.
    ~ParserMemory() { pugi::set_memory_management_functions(m_allocate, m_free); }
    static size_t Peak() { return peak; }

private:
    // Static because pugixml takes plain function pointers, which carry no object. The peak stays
    // readable until the next object resets it.
    static inline size_t now = 0, peak = 0;
    static void *allocate(size_t size) {
        // The block is 16 bytes longer than asked and its size is stored at the front, since
        // release is given no size. Using 16 bytes rather than the size of a size_t keeps the
        // usual alignment of malloc for the address handed out.
        auto *p = static_cast<size_t *>(std::malloc(size + 16));
        // Counted after this test, so a failed allocation leaves the counters as they were and
        // pugixml sees the null.
        if (!p)
            return nullptr;
        *p = size;
        now += size;
        peak = std::max(peak, now);
        return reinterpret_cast<char *>(p) + 16;
    }
    static void release(void *ptr) {
        if (!ptr)
            return;
        // Steps back to the stored size, which is the exact amount that allocate added to the
        // running total.
        auto *p = reinterpret_cast<size_t *>(static_cast<char *>(ptr) - 16);
        now -= *p;
        std::free(p);
    }
    pugi::allocation_function m_allocate;
    pugi::deallocation_function m_free;
};

// Gives a test its own temporary folder, context and export path. The Script objects made in one
// test share that path and the list of calls, so a later Script opens what an earlier one saved.
class SpreadsheetTest : public ::testing::Test {
public:
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;
    RecordingExportView view;
    QString file;
    QStringList calls; // the calls made, as text

    void SetUp() override {
        ctx.LogFolder = env.path();
        ctx.prompts = &prompts;
        file = QDir(env.path()).filePath(QStringLiteral("Export.xml"));
    }

    // The writer's calls, each noted as text with its result.
    struct Script {
        SpreadsheetTest &t;
        // The writer lives as long as its Script. Leaving the Script's scope before the file is
        // read shows that the saved bytes do not depend on the writer still existing.
        cXMLExcelExport x;
        explicit Script(SpreadsheetTest &test) : t(test), x(test.ctx) { x.XMLFileName = test.file; }
        // The result is an argument, so the writer's call has already run when its line is added.
        // Only the suffix goes through arg(), so a percent sign in a row's text stays untouched.
        int note(const QString &call, int result) {
            t.calls << call + QStringLiteral(" = %1").arg(result);
            return result;
        }
        int open() { return note(QStringLiteral("OpenExportFile"), x.OpenExportFile()); }
        int create(const QString &name) {
            // CreateWorkSheet takes no argument and reads the name from this field, so it has to
            // be set first; SelectWorkSheet works the same way.
            x.WorkSheetName = name;
            return note(QStringLiteral("CreateWorkSheet ") + name, x.CreateWorkSheet());
        }
        int select(const QString &name) {
            x.WorkSheetName = name;
            return note(QStringLiteral("SelectWorkSheet ") + name, x.SelectWorkSheet());
        }
        // The string form is split at semicolons into cells. Tests that need a semicolon inside a
        // cell call the QStringList form on x directly, and such calls do not appear in the list.
        int header(const QString &c) { return note(QStringLiteral("AddHeaderLine ") + c, x.AddHeaderLine(c)); }
        int row(const QString &c) { return note(QStringLiteral("AddRow ") + c, x.AddRow(c)); }
        // Returns the id to use for columns, which matters when the id passed in is empty and the
        // writer picks one itself.
        QString style(const QString &id, const QString &type, const QString &format, const QString &align) {
            const QString r = x.AddStyle(id, type, format, align);
            // The five texts go through one arg() call, which fills the places in a single pass,
            // so a "%1" inside a format would not be replaced again.
            t.calls << QStringLiteral("AddStyle %1,%2,%3,%4 = %5").arg(id, type, format, align, r);
            return r;
        }
        int column(int c, const QString &id) {
            return note(QStringLiteral("SetColumnStyle %1,%2").arg(c).arg(id), x.SetColumnStyle(qint16(c), id));
        }
        int close() { return note(QStringLiteral("CloseWorkSheet"), x.CloseWorkSheet()); }
        int save() { return note(QStringLiteral("SaveExportFile"), x.SaveExportFile()); }
    };

    // The example workbook: three styles, three columns, a header and two rows.
    void example(Script &s) {
        s.style(QStringLiteral("Default"), QString(), QString(), QStringLiteral("Right"));
        s.style(QStringLiteral("sString"), QStringLiteral("String"), QString(), QString());
        const QString number = s.style(QString(), QStringLiteral("Number"), QStringLiteral("0.0"), QString());
        // Column styles are set before the worksheet is created and apply to the rows added
        // afterwards.
        s.column(1, QStringLiteral("sString"));
        s.column(2, number);
        s.column(3, QStringLiteral("sString"));
        s.create(QStringLiteral("Result"));
        s.header(QStringLiteral("Name;Value;Note"));
        // The decimal comma becomes a point in the number column, so 63,2 is saved as 63.2.
        s.row(QStringLiteral("Level;63,2;ok"));
        // The empty middle value gets no cell, and the third cell carries ss:Index 3 to keep its
        // place.
        s.row(QStringLiteral("Peak;;high"));
    }

    // Leaves before, calls and after under build/export-samples/spreadsheet-<case>/.
    void keep(const QString &name, const QByteArray &before) {
        ExportSample sample(QStringLiteral("spreadsheet-") + name);
        // A null array stands for a case that started without a file, so no before.xml is written.
        if (!before.isNull())
            writeSheetFile(sample.Dir() + QStringLiteral("/before.xml"), before);
        writeSheetFile(sample.Dir() + QStringLiteral("/calls.txt"), calls.join(u'\n').toUtf8() + '\n');
        if (QFile::exists(file))
            writeSheetFile(sample.Dir() + QStringLiteral("/after.xml"), sheetFileBytes(file));
    }
};

const QByteArray SheetHead = "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n";

TEST_F(SpreadsheetTest, ExampleMatchesItsGoldenFile) {
    {
        Script s(*this);
        ASSERT_EQ(s.open(), 1);
        example(s);
        ASSERT_EQ(s.save(), 1);
    }
    keep(QStringLiteral("example"), QByteArray());
    const QByteArray golden = sheetFileBytes(QStringLiteral(KERNO_TEST_DATA "/spreadsheet/example.xml"));
    // An unreadable golden file reads as empty; stopping here reports that rather than a
    // difference in content.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(sheetFileBytes(file).toStdString(), golden.toStdString());
}

TEST_F(SpreadsheetTest, EdgeCases) {
    struct Case {
        const char *name;
        QByteArray before; // null: no file
        std::function<void(Script &)> calls;
        std::function<void(SpreadsheetTest &, const QByteArray &after)> check;
    };
    // Three worksheets are called R: the first and second have a table, the last has none.
    // Selecting R must take the second, and creating R must replace the three of them.
    const QByteArray twoResults = SheetHead +
                                  "<Worksheet ss:Name=\"R\"><Table><Row><Cell><Data ss:Type=\"String\">old1</Data>"
                                  "</Cell></Row></Table></Worksheet>\n"
                                  "<Worksheet ss:Name=\"Other\"><Table/></Worksheet>\n"
                                  "<Worksheet ss:Name=\"R\"><Table ss:ExpandedRowCount=\"1\" "
                                  "ss:ExpandedColumnCount=\"1\"><Row><Cell><Data ss:Type=\"String\">old2</Data>"
                                  "</Cell></Row></Table></Worksheet>\n"
                                  "<Worksheet ss:Name=\"R\"/>\n</Workbook>\n";
    // The highest number among these ids is 70, although it is neither first nor last, so the next
    // id handed out must be s71. Default has no number and does not count.
    const QByteArray styled = SheetHead +
                              "<Styles><Style ss:ID=\"s62\"><NumberFormat ss:Format=\"0.0\"/></Style>"
                              "<Style ss:ID=\"s70\"/><Style ss:ID=\"Default\"/><Style ss:ID=\"s5\"/></Styles>\n"
                              "<Worksheet ss:Name=\"R\"><Table/></Worksheet>\n</Workbook>\n";
    // Sets up four columns, text, number, text, text, and opens worksheet R, so that the rows
    // below differ in their values alone.
    const auto columns = [](Script &s) {
        s.style(QStringLiteral("sString"), QStringLiteral("String"), QString(), QString());
        const QString n = s.style(QString(), QStringLiteral("Number"), QStringLiteral("0.0"), QString());
        s.column(1, QStringLiteral("sString"));
        s.column(2, n);
        s.column(3, QStringLiteral("sString"));
        s.column(4, QStringLiteral("sString"));
        s.create(QStringLiteral("R"));
    };
    const std::vector<Case> cases = {
        {"missing_file", QByteArray(),
         [](Script &s) {
             // A file that does not exist is no error: the open succeeds with a new workbook and
             // the save creates the file.
             EXPECT_EQ(s.open(), 1);
             s.create(QStringLiteral("R"));
             EXPECT_EQ(s.save(), 1);
         },
         [](SpreadsheetTest &, const QByteArray &after) {
             EXPECT_TRUE(after.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application"));
         }},
        {"malformed", SheetHead + "<Worksheet>\n",
         [](Script &s) {
             // Opened twice on purpose: first in the default mode, which asks a question, then in
             // mode 1, which calls OnError. The check then finds exactly one question.
             EXPECT_EQ(s.open(), 0);
             int raised = 0;
             s.x.ErrorMode = 1;
             s.x.OnError = [&raised](qint16 code) { raised = code; };
             EXPECT_EQ(s.open(), 0);
             EXPECT_EQ(raised, 1);
         },
         [](SpreadsheetTest &t, const QByteArray &) {
             ASSERT_EQ(t.prompts.asked.size(), 1);
             EXPECT_EQ(t.prompts.asked[0].prompt, QStringLiteral("Error during load ") + t.file + "!");
             EXPECT_EQ(t.prompts.asked[0].buttons, 0);
         }},
        {"no_workbook_root", "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:other\"/>\n",
         [](Script &s) { EXPECT_EQ(s.open(), 0); },
         [](SpreadsheetTest &t, const QByteArray &) { EXPECT_TRUE(t.prompts.asked.isEmpty()); }},
        {"encoding_lower_case", QByteArray(),
         [](Script &s) {
             // The lower-case name is not taken as UTF-16, and the file comes out in UTF-8 with a
             // matching declaration.
             s.x.XMLEncoding = QStringLiteral("utf-16");
             s.open();
             s.create(QStringLiteral("R"));
             s.save();
         },
         [](SpreadsheetTest &, const QByteArray &after) {
             EXPECT_TRUE(after.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
         }},
        {"create_replaces_same_names", twoResults,
         [](Script &s) {
             s.open();
             s.create(QStringLiteral("R"));
             s.header(QStringLiteral("new"));
             s.save();
         },
         [](SpreadsheetTest &, const QByteArray &after) {
             const auto got = sheetRows(after);
             // Two worksheets remain of four: Other, and the new R placed after it.
             ASSERT_EQ(got.size(), 2u);
             EXPECT_EQ(got[0].first, QStringLiteral("Other"));
             EXPECT_EQ(got[1].second, QStringList({"new"}));
         }},
        {"select_takes_last_with_table", twoResults,
         [](Script &s) {
             s.open();
             s.column(1, QString()); // no style: a column without type
             s.style(QStringLiteral("sString"), QStringLiteral("String"), QString(), QString());
             s.column(1, QStringLiteral("sString"));
             EXPECT_EQ(s.select(QStringLiteral("R")), 1);
             s.row(QStringLiteral("added"));
             // A select that finds nothing leaves no worksheet open, so the next row returns 0 and
             // is not saved. The row added before it is kept.
             EXPECT_EQ(s.select(QStringLiteral("Nothing")), 0);
             EXPECT_EQ(s.row(QStringLiteral("lost")), 0);
             s.select(QStringLiteral("R"));
             s.save();
         },
         [](SpreadsheetTest &, const QByteArray &after) {
             const auto got = sheetRows(after);
             // The number of worksheets is unchanged, but the extended one moves to the end, from
             // place 2 to place 3.
             ASSERT_EQ(got.size(), 4u);
             EXPECT_EQ(got[3].second, QStringList({"old2", "added"}));
             EXPECT_EQ(got[0].second, QStringList({"old1"}));
             // The counts in the old Table tag would give the size before the new row, so they are
             // dropped.
             EXPECT_FALSE(after.contains("Expanded"));
         }},
        {"style_numbers", styled,
         [](Script &s) {
             s.open();
             // With an empty id the writer looks for a style with the same format before it makes
             // a new one.
             EXPECT_EQ(s.style(QString(), QStringLiteral("Number"), QStringLiteral("0.0"), QString()),
                       QStringLiteral("s62")); // found again
             EXPECT_EQ(s.style(QString(), QStringLiteral("Number"), QStringLiteral("0.00"), QString()),
                       QStringLiteral("s71"));
             EXPECT_EQ(s.style(QStringLiteral("sType"), QStringLiteral("String"), QString(), QString()),
                       QStringLiteral("sType"));
             s.select(QStringLiteral("R"));
             s.save();
         },
         [](SpreadsheetTest &, const QByteArray &after) {
             // Four old styles plus s71. The style sType has neither a format nor an alignment, so
             // it is known to the writer by its id but gets no element in the file.
             EXPECT_EQ(after.count("<Style "), 5);
             EXPECT_TRUE(after.contains("<Style ss:ID=\"s71\">\n<NumberFormat ss:Format=\"0.00\" />"));
             EXPECT_FALSE(after.contains("sType"));
             EXPECT_LT(after.indexOf("<Styles>"), after.indexOf("<Worksheet"));
         }},
        {"rows", QByteArray(),
         [columns](Script &s) {
             s.open();
             columns(s);
             // Both empty values are left out, and a single ss:Index 4 on the last cell bridges
             // the gap.
             EXPECT_EQ(s.row(QStringLiteral("a;;;b")), 1);
             // An empty value at the end needs no index, as no cell follows it.
             EXPECT_EQ(s.row(QStringLiteral("a;1,5;")), 1);
             // A header line differs from a row here: its empty value is written as an empty cell,
             // which reads back as "a||b".
             EXPECT_EQ(s.header(QStringLiteral("a;;b")), 1);
             EXPECT_EQ(s.row(QString()), 1);
             // Five values for four columns are refused as a whole; no shortened row appears in
             // the result.
             EXPECT_EQ(s.row(QStringLiteral("a;1;b;c;d")), 0);
             EXPECT_EQ(s.row(QStringLiteral("x & <y>;2")), 1);
             // Passed as a list, "a;b" stays one cell.
             EXPECT_EQ(s.x.AddRow(QStringList({QStringLiteral("a;b"), QStringLiteral("3")})), 1);
             s.save();
         },
         [](SpreadsheetTest &, const QByteArray &after) {
             const auto got = sheetRows(after);
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].second, QStringList({"a|#4:b", "a|1.5", "a||b", "", "x & <y>|2", "a;b|3"}));
             EXPECT_TRUE(after.contains("<Cell>\n<Data ss:Type=\"String\">a</Data>"));
             EXPECT_TRUE(after.contains("<Cell ss:StyleID=\"s62\">\n<Data ss:Type=\"Number\">1.5</Data>"));
             EXPECT_TRUE(after.contains("<Cell ss:Index=\"4\">"));
             EXPECT_TRUE(after.contains("<Row />"));
         }},
        {"never_closed", QByteArray(),
         [](Script &s) {
             s.open();
             // Creating Kept while Lost is still open discards Lost. Kept is still open at the
             // save, which closes it and writes it.
             s.create(QStringLiteral("Lost"));
             s.header(QStringLiteral("gone"));
             s.create(QStringLiteral("Kept"));
             s.header(QStringLiteral("here"));
             s.save();
         },
         [](SpreadsheetTest &, const QByteArray &after) {
             const auto got = sheetRows(after);
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].first, QStringLiteral("Kept"));
         }},
        {"failed_writer_keeps_old_sheet", twoResults,
         [](Script &s) {
             // The writer of R breaks off before closing; the next writer's sheet is saved.
             s.open();
             // The old worksheets called R are replaced when the new one is closed, not when it is
             // created. The create below drops the unfinished one, so the four old worksheets stay
             // and Next becomes the fifth.
             s.create(QStringLiteral("R"));
             s.header(QStringLiteral("half"));
             s.create(QStringLiteral("Next"));
             s.header(QStringLiteral("next"));
             s.close();
             s.save();
         },
         [](SpreadsheetTest &, const QByteArray &after) {
             const auto got = sheetRows(after);
             ASSERT_EQ(got.size(), 5u);
             EXPECT_EQ(got[0].second, QStringList({"old1"}));
             EXPECT_EQ(got[2].second, QStringList({"old2"}));
             EXPECT_EQ(got[4].first, QStringLiteral("Next"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so calls, questions and the file of the case before are
        // cleared first.
        calls.clear();
        prompts.asked.clear();
        QFile::remove(file);
        if (!c.before.isNull())
            writeSheetFile(file, c.before);
        {
            Script s(*this);
            c.calls(s);
        }
        // Stored before the check, so the sample is there to look at even when the check fails.
        keep(QLatin1String(c.name), c.before);
        c.check(*this, sheetFileBytes(file));
    }
}

// Create, save, re-open, extend, save, re-open: every worksheet reads back whole, in UTF-8 and in
// UTF-16, and a UTF-16 workbook stays UTF-16.
TEST_F(SpreadsheetTest, RoundTripKeepsRowsAndEncoding) {
    for (const QString &encoding : {QStringLiteral("UTF-8"), QStringLiteral("UTF-16")}) {
        SCOPED_TRACE(encoding.toStdString());
        QFile::remove(file);
        calls.clear();
        {
            Script s(*this);
            // Set for the new workbook alone. The later Scripts leave it unset, so the encoding
            // they write has to come from the file they open.
            s.x.XMLEncoding = encoding;
            ASSERT_EQ(s.open(), 1);
            example(s);
            s.close();
            s.create(QStringLiteral("Second \u00e9\u20ac"));
            s.header(QStringLiteral("\u00fc;\u4e2d"));
            // Given as a list because the text contains a semicolon. It adds a control character,
            // both quotes, a tab and a CR LF to the markup characters; on reading back, the CR LF
            // has become a single LF.
            s.x.AddHeaderLine(QStringList({QStringLiteral("\u0001 \" ' & < > \t;\r\nx")}));
            ASSERT_EQ(s.save(), 1);
        }
        const QByteArray first = sheetFileBytes(file);
        {
            Script s(*this);
            ASSERT_EQ(s.open(), 1);
            example(s); // styles found again; Result replaced by a new one
            s.close();
            s.style(QStringLiteral("sString"), QStringLiteral("String"), QString(), QString());
            ASSERT_EQ(s.select(QStringLiteral("Second \u00e9\u20ac")), 1);
            s.row(QStringLiteral("more"));
            ASSERT_EQ(s.save(), 1);
        }
        const QByteArray second = sheetFileBytes(file);
        // The sample holds the first save as before.xml and the extended workbook as after.xml.
        keep(QStringLiteral("round-trip-") + encoding, first);
        {
            // Saved again unchanged, the spliced rows come out as the tree writes them: byte for byte.
            Script s(*this);
            ASSERT_EQ(s.open(), 1);
            // Selecting moves a worksheet to the end, and this one is already last, so the order
            // does not change either.
            ASSERT_EQ(s.select(QStringLiteral("Second \u00e9\u20ac")), 1);
            ASSERT_EQ(s.save(), 1);
            EXPECT_EQ(sheetFileBytes(file), second);
        }
        // Compares two truth values, so it also fails when a UTF-8 file starts with the UTF-16
        // mark.
        EXPECT_EQ(second.startsWith("\xFF\xFE"), encoding == QLatin1String("UTF-16"));
        EXPECT_TRUE(sheetText(second).startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(encoding)));
        const auto got = sheetRows(second);
        // In the order they were closed: the new Result, then the extended one at the save.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].second, QStringList({"Name|Value|Note", "Level|63.2|ok", "Peak|#3:high"}));
        EXPECT_EQ(got[1].first, QStringLiteral("Second \u00e9\u20ac"));
        EXPECT_EQ(got[1].second, QStringList({"\u00fc|\u4e2d", "\u0001 \" ' & < > \t;\nx", "more"}));
        // Default and the number style, although the example was run twice: styles found again are
        // not doubled, and sString has no element of its own.
        EXPECT_EQ(sheetText(second).count(QStringLiteral("<Style ")), 2);
    }
}

// A large workbook's rows are copied through in pieces, never all in the parser's memory at once, and the
// saved bytes are those of the whole tree, whatever the calls do with its worksheets.
TEST_F(SpreadsheetTest, LargeWorkbookCopiedThroughAsTheWholeTreeWritesIt) {
    const QByteArray before = largeWorkbook();
    struct Case {
        const char *name;
        std::function<void(Script &)> calls;
    };
    const std::vector<Case> cases = {
        {"add_worksheet",
         [this](Script &s) {
             example(s);
             s.close();
         }},
        {"append_to_history",
         [](Script &s) {
             ASSERT_EQ(s.select(QStringLiteral("History")), 1);
             s.header(QStringLiteral("one more"));
         }},
        {"replace_history", [](Script &s) { s.create(QStringLiteral("History")); }},
        {"append_to_text_first_table",
         [](Script &s) {
             // An ASSERT inside a lambda leaves the lambda and not the test, so the save below
             // still runs after a failure here.
             ASSERT_EQ(s.select(QStringLiteral("Notes")), 1);
             s.header(QStringLiteral("note"));
         }},
        {"append_to_blank_table",
         [](Script &s) {
             ASSERT_EQ(s.select(QStringLiteral("Empty")), 1);
             s.header(QStringLiteral("first"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray saved[2];
        size_t parserPeak[2] = {};
        // The bool is also the index: element 0 holds the run in pieces and element 1 the run with
        // the whole tree. The workbook is written afresh because the first run changed it.
        for (const bool oneTree : {false, true}) {
            writeSheetFile(file, before);
            {
                // Installed before the Script exists and removed after it is gone, so the blocks
                // the writer gets from pugixml are also freed through the counting functions.
                ParserMemory memory;
                {
                    Script s(*this);
                    s.x.ReadAsOneTree(oneTree);
                    ASSERT_EQ(s.open(), 1);
                    c.calls(s);
                    ASSERT_EQ(s.save(), 1);
                }
                parserPeak[oneTree] = ParserMemory::Peak();
            }
            saved[oneTree] = sheetFileBytes(file);
        }
        // Compared as a bool, because printing both sides on a difference would put several MiB
        // into the log.
        EXPECT_TRUE(saved[0] == saved[1]);
        // The two limits belong together: in pieces the parser stays below half the file size,
        // while the whole tree needs more than the file itself. The second shows that the counting
        // works and that the switch has an effect.
        EXPECT_LT(parserPeak[0], size_t(before.size() / 2));
        EXPECT_GT(parserPeak[1], size_t(before.size()));
    }
}

// Damage anywhere in a large workbook is refused as the whole tree refuses it, and the file stays as it was.
TEST_F(SpreadsheetTest, DamagedLargeWorkbookRefused) {
    const QByteArray intact = largeWorkbook();
    // Searching from the half-way point puts the damage deep inside the History rows, after the
    // load has read a good part of the file.
    const qsizetype middle = intact.indexOf("<Row>", intact.size() / 2);
    // The searched tag is 23 characters long, so this is the first character of the cell's text.
    // Cutting 3 characters later ends the file after "a &", in the middle of an entity.
    const qsizetype data = intact.indexOf("<Data ss:Type='String'>", middle) + 23;
    const auto insert = [&](qsizetype at, const QByteArray &what) { return intact.left(at) + what + intact.mid(at); };
    // Contents with a NUL are built with an explicit length, because a plain literal would end at
    // it. The early </Table> is correct where it stands, and the mismatch shows up later. The open
    // comment goes before the last <Row>, which lies in Notes, beyond the large table.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"truncated_in_a_row", intact.left(data + 3)},
        {"truncated_between_rows", intact.left(middle)},
        {"end_tag_mismatch", QByteArray(intact).replace(intact.indexOf("</Row>", middle), 6, "</Rox>")},
        {"nul_in_a_cell", insert(data, QByteArray(1, '\0'))},
        {"nul_between_rows", insert(middle, QByteArray("x\0y", 3))},
        {"declaration_between_rows", insert(middle, "<?xml version=\"1.0\"?>")},
        {"unquoted_attribute", insert(middle, "<Row ss:Height=12></Row>")},
        {"bare_less_than", insert(data, "a < b")},
        {"table_closed_early", insert(middle, "</Table>")},
        {"comment_not_closed", insert(intact.lastIndexOf("<Row>"), "<!-- open")},
    };
    for (const auto &[name, damaged] : cases) {
        SCOPED_TRACE(name);
        for (const bool oneTree : {false, true}) {
            SCOPED_TRACE(oneTree ? "one tree" : "in pieces");
            writeSheetFile(file, damaged);
            int raised = 0;
            {
                Script s(*this);
                s.x.ReadAsOneTree(oneTree);
                s.x.ErrorMode = 1;
                s.x.OnError = [&raised](qint16 code) { raised = code; };
                EXPECT_EQ(s.open(), 0);
                // Going on after the refused open imitates a caller that ignores the result; the
                // save must then return 0 and not replace the workbook with one holding just the
                // new worksheet.
                s.create(QStringLiteral("Results"));
                EXPECT_EQ(s.save(), 0);
            }
            EXPECT_EQ(raised, 1);
            EXPECT_TRUE(sheetFileBytes(file) == damaged);
        }
    }
    // The runs use mode 1, so the errors go to OnError and no question may be asked.
    EXPECT_TRUE(prompts.asked.isEmpty());
}

// An abort during the load of a large workbook returns 0 and leaves the file as it was; a save that fails
// part-way returns 0 and leaves the old workbook byte for byte.
TEST_F(SpreadsheetTest, AbortedLoadAndFailedSaveLeaveTheWorkbook) {
    // Over 100 chunks of 64 KiB, so that the load reports its progress before it ends.
    QByteArray big = SheetHead + "<Worksheet ss:Name=\"Big\"><Table>\n";
    const QByteArray row = "<Row><Cell><Data ss:Type=\"String\">a row of the history</Data></Cell></Row>\n";
    // 110 chunks are 7,208,960 bytes, which leaves a margin over the 100 needed for a report.
    while (big.size() < 110 * 64 * 1024)
        big += row;
    big += "</Table></Worksheet>\n</Workbook>\n";
    writeSheetFile(file, big);
    const QByteArray before = sheetFileBytes(file);

    // The window's list aborts when it is told of the load's progress.
    class AbortingView : public RecordingExportView {
    public:
        cXMLExcelExport *writer = nullptr;
        void DisplayTempFileState(int index, int state) override {
            RecordingExportView::DisplayTempFileState(index, state);
            // The abort comes from inside the load, in the callback of the writer that is loading,
            // so writer has to be set before the open.
            writer->AbortFunctions();
        }
    } aborting;
    {
        cXMLExcelExport x(ctx);
        x.XMLFileName = file;
        aborting.writer = &x;
        x.SetResponseEndPoint(&aborting);
        x.SetMeasurementEntry(3);
        EXPECT_EQ(x.OpenExportFile(), 0);
        EXPECT_EQ(aborting.calls.first(), QStringLiteral("state3=6"));
        // The load was broken off, so saving what was read so far would lose rows; the save has to
        // refuse.
        EXPECT_EQ(x.SaveExportFile(), 0);
    }
    EXPECT_EQ(sheetFileBytes(file), before);

    QFile::remove(file);
    {
        Script s(*this);
        s.open();
        example(s);
        ASSERT_EQ(s.save(), 1);
    }
    const QByteArray small = sheetFileBytes(file);
    // The failures fall before the first byte, near the start, half-way, and 10 bytes past the old
    // length. The rounds can share one file because a failed save leaves it as it was.
    for (qint64 failAt : {qint64(0), qint64(100), qint64(small.size() / 2), qint64(small.size() + 10)}) {
        SCOPED_TRACE(failAt);
        cXMLExcelExport x(ctx);
        x.XMLFileName = file;
        ASSERT_EQ(x.OpenExportFile(), 1);
        x.WorkSheetName = QStringLiteral("Result");
        ASSERT_EQ(x.SelectWorkSheet(), 1);
        // Without the longer content the last failure point would lie beyond the end of the output
        // and the save would succeed.
        ASSERT_EQ(x.AddHeaderLine(QStringLiteral("one more;row to make the file longer than it was")), 1);
        x.InjectSaveFailureAfter(failAt);
        EXPECT_EQ(x.SaveExportFile(), 0);
        EXPECT_EQ(sheetFileBytes(file), small);
    }
    // The name starts with a dot, so on Unix the files are listed only with QDir::Hidden; without
    // it the list would be empty even if some were left. The writers are gone by now.
    EXPECT_TRUE(QDir(env.path()).entryList({QStringLiteral(".kerno-rows*")}, QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
