/*
 * Checks how cXMLMeasurementInfo saves a measurement's description as a UTF-16 XML file and loads
 * it again. The tests set items through the setters or write a document by hand, point XMLFileName
 * at a file in a temporary folder, then call save or load and look at the getters, the bytes on
 * disk or the recorded prompts. Load reports failure by returning 1 together with a callback or a
 * message, whereas a save that cannot write throws. Loading keeps an item whose element is
 * missing, so the order of loads on one instance matters in several tests.
 */
#include "records/cXMLMeasurementInfo.h"
#include "support/NotAFile.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <stdexcept>

namespace {

// Gives each test its own temporary folder and prompt recorder, since the framework builds a new
// fixture per test; file names can therefore repeat between tests.
class MeasurementInfoTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.path() + '/' + QLatin1String(name); }
    // Writes the byte order mark FF FE and then the string's 16-bit units as they lie in memory,
    // which matches the mark on a little-endian machine. A failed ASSERT leaves only this helper,
    // not the calling test.
    void writeUtf16(const QString &file, const QString &xml) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes("\xFF\xFE", 2);
        // The size counts 16-bit units, hence two bytes for each.
        bytes.append(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
        f.write(bytes);
    }
    // A file that cannot be opened gives the same empty array as an empty file, so a caller that
    // needs content must check for it.
    QByteArray read(const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A document with the given StorageFileInformation children and the given additional part.
    QString document(const QString &storageChildren,
                     const QString &additional = QStringLiteral("<AdditionalInformation/>")) {
        // The default additional part is an empty element because a document without
        // AdditionalInformation does not load. The byte order mark is not included; writeUtf16
        // adds it.
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-16\"?><MeasurementInformation><Version>1.2.0</Version>") +
               additional + QStringLiteral("<StorageFileInformation>") + storageChildren +
               QStringLiteral("</StorageFileInformation></MeasurementInformation>");
    }
    // Sets all the items that the round trip compares. The golden document holds these same
    // values, so a change here needs the same change there.
    void fill(cXMLMeasurementInfo &info) {
        info.setMeasurementOperator(QStringLiteral("Ann Müller"));
        // The characters <, > and & must be escaped in the file and come back unchanged; the
        // umlaut, the line break and the euro sign test the encoding in the same way.
        info.setMeasurementLocation(QStringLiteral("Hall <3> & yard"));
        info.setMeasurementDescription(QStringLiteral("first line\nsecond line €"));
        info.setCorrectedMeasurementTime(QStringLiteral("600000010"));
        // This is the Version inside StorageFileInformation, separate from the document's own
        // version 1.2.0.
        info.setStorageFileInfoVersion(3);
        info.setMeasurementID(42);
        info.setMeasurementStartTime(600000000);
        info.setMeasurementComplete(1);
        info.setFileSize(123456);
        info.setResultAvailable(0);
        info.setStorageIntervals(QStringLiteral("0100000000000000000000000005"));
        info.setMeasurementConfiguration(QStringLiteral("1D5A6B7C0A1E32"));
        info.setOctaveConfiguration(QStringLiteral("12"));
    }

    QTemporaryDir dir;
    TestPrompts prompts;
};

} // namespace

TEST_F(MeasurementInfoTest, RoundTripKeepsEveryItem) {
    cXMLMeasurementInfo out;
    fill(out);
    out.XMLFileName = path("info.xml");
    EXPECT_EQ(out.SaveMeasurementInfo(), 0);

    cXMLMeasurementInfo in;
    in.XMLFileName = out.XMLFileName;
    ASSERT_EQ(in.LoadMeasurementInfo(), 0);
    EXPECT_EQ(in.MeasurementOperator(), out.MeasurementOperator());
    EXPECT_EQ(in.MeasurementLocation(), out.MeasurementLocation());
    EXPECT_EQ(in.MeasurementDescription(), out.MeasurementDescription());
    EXPECT_EQ(in.CorrectedMeasurementTime(), "600000010");
    EXPECT_EQ(in.StorageFileInfoVersion(), 3);
    EXPECT_EQ(in.MeasurementID(), 42);
    EXPECT_EQ(in.MeasurementStartTime(), 600000000);
    EXPECT_EQ(in.MeasurementComplete(), 1);
    EXPECT_EQ(in.FileSize(), 123456);
    EXPECT_EQ(in.ResultAvailable(), 0);
    EXPECT_EQ(in.StorageIntervals(), out.StorageIntervals());
    EXPECT_EQ(in.MeasurementConfiguration(), out.MeasurementConfiguration());
    EXPECT_EQ(in.OctaveConfiguration(), "12");

    // Saving what was loaded gives the same bytes.
    in.XMLFileName = path("again.xml");
    // XMLFileName is only the target of the next call, so changing it after the load saves the
    // loaded items to a second file.
    in.SaveMeasurementInfo();
    EXPECT_EQ(read(path("again.xml")), read(path("info.xml")));
}

TEST_F(MeasurementInfoTest, WritesTheGoldenDocument) {
    cXMLMeasurementInfo info;
    fill(info);
    info.XMLFileName = path("golden.xml");
    info.SaveMeasurementInfo();
    const QByteArray golden = read(QStringLiteral(KERNO_TEST_DATA "/storage/MeasurementInformation.xml"));
    // Without this check a missing golden file would read as empty, and a save that wrote nothing
    // would match it.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(read(info.XMLFileName), golden);
}

TEST_F(MeasurementInfoTest, FreshInstanceSavesDefaultsThatReadBackAsUnknown) {
    cXMLMeasurementInfo fresh;
    EXPECT_EQ(fresh.XMLFileName, "C:\\tmp.xml");
    // The default name is a fixed path outside the temporary folder, so it is replaced before
    // anything is saved.
    fresh.XMLFileName = path("fresh.xml");
    fresh.SaveMeasurementInfo();
    const QByteArray bytes = read(fresh.XMLFileName);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Skips the two bytes of the byte order mark; the remaining bytes make half as many 16-bit
    // units.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"));
    EXPECT_TRUE(text.contains("<MeasurementOperator>unknown</MeasurementOperator>"));
    EXPECT_TRUE(text.contains("<Version>1.2.0</Version>"));
    EXPECT_TRUE(text.contains("<OctaveConfiguration />"));

    cXMLMeasurementInfo in;
    in.XMLFileName = fresh.XMLFileName;
    // A value set before the load shows that the stored "unknown" really replaces it.
    in.setMeasurementOperator(QStringLiteral("before"));
    ASSERT_EQ(in.LoadMeasurementInfo(), 0);
    EXPECT_EQ(in.MeasurementOperator(), "unknown");
    // A number that was never set reads back as -1, for the two yes/no items as well, so -1 has to
    // be told apart from 0.
    EXPECT_EQ(in.MeasurementID(), -1);
    EXPECT_EQ(in.FileSize(), -1);
    EXPECT_EQ(in.MeasurementStartTime(), -1);
    EXPECT_EQ(in.StorageFileInfoVersion(), -1);
    EXPECT_EQ(in.ResultAvailable(), -1);
    EXPECT_EQ(in.MeasurementComplete(), -1);
    EXPECT_TRUE(in.MeasurementLocation().isEmpty());
}

TEST_F(MeasurementInfoTest, TypedPropertiesConvertTheStoredTexts) {
    cXMLMeasurementInfo info;
    // Any non-zero value is stored as yes and read back as 1, so -1 here does not come back as the
    // "unknown" -1.
    info.setResultAvailable(-1);
    EXPECT_EQ(info.ResultAvailable(), 1);
    info.setResultAvailable(7);
    EXPECT_EQ(info.ResultAvailable(), 1);
    info.setMeasurementComplete(0);
    EXPECT_EQ(info.MeasurementComplete(), 0);

    struct Case {
        const char *text;
        qint32 id;
    };
    // The getter takes the number at the start of the text and ignores what follows, gives 0 if
    // there is none, and reads &H as hexadecimal: 1F is 31. Halves go to the even neighbour, so
    // 2.5 gives 2 but 3.5 gives 4.
    const Case cases[] = {{"42abc", 42}, {" 17 ", 17}, {"2.5", 2}, {"3.5", 4}, {"-8", -8}, {"x", 0}, {"&H1F", 31}};
    for (const Case &c : cases) {
        writeUtf16(
            path("t.xml"),
            document(
                QStringLiteral("<MeasurementID>%1</MeasurementID><Result>yes</Result>").arg(QLatin1String(c.text))));
        info.XMLFileName = path("t.xml");
        ASSERT_EQ(info.LoadMeasurementInfo(), 0);
        EXPECT_EQ(info.MeasurementID(), c.id) << c.text;
        // The setter left this at 1 before the loop, so the 0 comes from the loaded text "yes",
        // which does not count as true.
        EXPECT_EQ(info.ResultAvailable(), 0);
    }
    // Texts are converted when they are read through a getter, not during the load: the load
    // succeeds and each getter throws. 99999999999 exceeds 32 bits; 70000 would fit them, so the
    // version has a narrower range.
    writeUtf16(path("t.xml"), document(QStringLiteral("<FileSize>99999999999</FileSize><Version>70000</Version>")));
    ASSERT_EQ(info.LoadMeasurementInfo(), 0);
    EXPECT_THROW(info.FileSize(), std::overflow_error);
    EXPECT_THROW(info.StorageFileInfoVersion(), std::overflow_error);
}

TEST_F(MeasurementInfoTest, MissingElements) {
    cXMLMeasurementInfo info;
    info.XMLFileName = path("m.xml");

    // No AdditionalInformation: 1, and nothing of StorageFileInformation is read.
    writeUtf16(info.XMLFileName,
               QStringLiteral("<MeasurementInformation><Version>1.0.0</Version><StorageFileInformation>"
                              "<MeasurementID>5</MeasurementID></StorageFileInformation></MeasurementInformation>"));
    EXPECT_EQ(info.LoadMeasurementInfo(), 1);
    EXPECT_EQ(info.MeasurementID(), -1);

    // The additional part is read before a missing StorageFileInformation stops the load.
    writeUtf16(info.XMLFileName,
               QStringLiteral("<MeasurementInformation><Version/><AdditionalInformation><MeasurementLocation>L"
                              "</MeasurementLocation></AdditionalInformation></MeasurementInformation>"));
    // The next document has no operator element, so this value must survive that load, the two
    // failed ones after it and the successful one at the end.
    info.setMeasurementOperator(QStringLiteral("kept"));
    EXPECT_EQ(info.LoadMeasurementInfo(), 1);
    EXPECT_EQ(info.MeasurementLocation(), "L");
    EXPECT_EQ(info.MeasurementOperator(), "kept");

    // Other roots or a root without Version do not load; a document of any version does.
    writeUtf16(info.XMLFileName, QStringLiteral("<Other><Version/></Other>"));
    EXPECT_EQ(info.LoadMeasurementInfo(), 1);
    writeUtf16(info.XMLFileName, QStringLiteral("<MeasurementInformation><AdditionalInformation/>"
                                                "<StorageFileInformation/></MeasurementInformation>"));
    EXPECT_EQ(info.LoadMeasurementInfo(), 1);
    // A different version number does not stop the load; only the presence of the Version element
    // is required.
    writeUtf16(info.XMLFileName, document(QStringLiteral("<MeasurementID>9</MeasurementID>")).replace("1.2.0", "9.9"));
    EXPECT_EQ(info.LoadMeasurementInfo(), 0);
    EXPECT_EQ(info.MeasurementID(), 9);
    EXPECT_EQ(info.MeasurementOperator(), "kept");
}

TEST_F(MeasurementInfoTest, LoadFailuresGoToOnErrorOrAMessage) {
    struct Case {
        const char *name;
        QByteArray content; // empty: no file
        int code;
        const char *message;
    };
    QByteArray golden = read(QStringLiteral(KERNO_TEST_DATA "/storage/MeasurementInformation.xml"));
    // The code passed to OnError tells a missing file (2) from an unreadable one (1), while
    // LoadMeasurementInfo returns 1 for both.
    const Case cases[] = {
        {"missing file", {}, 2, "File (%1) not found!"},
        {"not XML", "\xFF\xFE<\0x\0", 1, "Error during load %1!"},
        {"truncated document", golden.left(golden.size() / 2), 1, "Error during load %1!"},
        {"binary noise", QByteArray(64, '\x01'), 1, "Error during load %1!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("broken.xml");
        // Removes the previous round's file, so that a case with empty content really has none.
        QFile::remove(file);
        if (!c.content.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        std::vector<int> raised;
        // Prompts are passed here too, which lets the test prove that ErrorMode 1 with a callback
        // shows no message.
        cXMLMeasurementInfo quiet(&prompts);
        quiet.ErrorMode = 1;
        quiet.OnError = [&raised](int &code) { raised.push_back(code); };
        quiet.XMLFileName = file;
        EXPECT_EQ(quiet.LoadMeasurementInfo(), 1);
        EXPECT_EQ(raised, std::vector<int>{c.code});
        EXPECT_TRUE(prompts.asked.isEmpty());

        // With ErrorMode left at its default, the same failure is shown once as a message with
        // only an OK button.
        cXMLMeasurementInfo loud(&prompts);
        loud.XMLFileName = file;
        EXPECT_EQ(loud.LoadMeasurementInfo(), 1);
        ASSERT_EQ(prompts.asked.size(), 1);
        EXPECT_EQ(prompts.asked[0].prompt, QString::fromLatin1(c.message).arg(file));
        EXPECT_EQ(prompts.asked[0].buttons, Prompts::vbOKOnly);
        EXPECT_EQ(prompts.asked[0].title, "Fieldbench");
        // The recorder is shared by all cases; an entry left over would fail the checks of the
        // next round.
        prompts.asked.clear();
    }
}

TEST_F(MeasurementInfoTest, SaveWithoutNameWritesNothing) {
    int yields = 0;
    cXMLMeasurementInfo info;
    // Even with no name to save under, the save yields once to the event loop and returns 0.
    info.DoEvents = [&yields] { ++yields; };
    info.XMLFileName.clear();
    EXPECT_EQ(info.SaveMeasurementInfo(), 0);
    EXPECT_EQ(yields, 1);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    info.XMLFileName = path("no/such/folder/x.xml");
    EXPECT_THROW(info.SaveMeasurementInfo(), std::runtime_error);
}

// Something at the file's path that is no file (a pipe, a folder, ...) is neither read nor replaced, and
// the message names it: a load used to wait in a pipe's open for a writer, a save put a file in its place.
TEST_F(MeasurementInfoTest, NoFileIsReadOrReplaced) {
    for (const NotAFileKind &kind : NotAFileKinds()) {
        SCOPED_TRACE(kind.name);
        const QString file = dir.path() + '/' + QLatin1String(kind.name) + QStringLiteral(".xml");
        // Not every kind can be made on each system or with each user's rights; such a kind is
        // reported and skipped, not failed.
        if (!kind.make(file)) {
            std::cout << "not made here: " << kind.name << '\n';
            continue;
        }
        // Taken before both calls and compared after them, so a load or a save that replaced the
        // object would show.
        const QString before = NotAFileIdentity(file);
        cXMLMeasurementInfo info(&prompts);
        info.XMLFileName = file;
        fill(info);
        prompts.asked.clear();
        // Must exist before the load and lasts to the end of the round, so it covers the save as
        // well.
        NoBlockGuard guard(file);
        EXPECT_EQ(info.LoadMeasurementInfo(), 1);
        ASSERT_EQ(prompts.asked.size(), 1);
        EXPECT_EQ(prompts.asked[0].prompt, QStringLiteral("Error during load ") + file + QStringLiteral("!"));
        // A plain try block instead of EXPECT_THROW, because the exception's text has to be
        // checked for the path.
        try {
            info.SaveMeasurementInfo();
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(file)) << e.what();
        }
        EXPECT_EQ(NotAFileIdentity(file), before);
    }

    // A link to a file is written and read as the file.
    const QString target = path("target.xml");
    // The target does not exist yet, so the link points at nothing until the save creates the file
    // through it.
    ASSERT_TRUE(QFile::link(target, path("link.xml")));
    cXMLMeasurementInfo out;
    fill(out);
    out.XMLFileName = path("link.xml");
    EXPECT_EQ(out.SaveMeasurementInfo(), 0);
    cXMLMeasurementInfo in;
    in.XMLFileName = out.XMLFileName;
    EXPECT_EQ(in.LoadMeasurementInfo(), 0);
    EXPECT_EQ(in.MeasurementOperator(), out.MeasurementOperator());
    // The save must write through the link; replacing it with a new file would pass the load above
    // but fail here.
    EXPECT_TRUE(QFileInfo(path("link.xml")).isSymLink());
}
