/*
 * Drives the measurement index writer through real files and compares the result with expected
 * bytes or with attributes parsed back by pugixml. A test makes an ExportSample for its folder,
 * gets an index object bound to one XML file there, adds entries, saves and reads the file again.
 * Objects made from the same sample share that file, which is how appending to an existing index
 * is tested. Error reports are observed through the prompts object in the context and through the
 * OnError callback. The last test checks the time stamp text on its own, without a file.
 */
#include "core/Helpers.h"
#include "export/cXMLMeasurementDescription.h"
#include "link/AppContext.h"
#include "support/ExportSamples.h"
#include "support/TempEnv.h"
#include "support/TestPrompts.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

class RevisorIndexTest : public ::testing::Test {
protected:
    TempEnv env;
    AppContext ctx;
    TestPrompts prompts;

    // Has to run before a save that reports an error, because the tests read the questions back
    // from prompts.asked.
    void SetUp() override { ctx.prompts = &prompts; }

    // A fresh index object writing into the case's sample folder.
    std::unique_ptr<cXMLMeasurementDescription> index(const ExportSample &sample) {
        auto d = std::make_unique<cXMLMeasurementDescription>(ctx);
        d->XMLFileName = sample.OutDir() + QStringLiteral("/ORMEL_Repository_Index.xml");
        return d;
    }
    // A file that cannot be opened reads as an empty array, so the comparison in the caller fails
    // rather than this helper.
    static QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Name, FileName and the optional attributes of each File element, in document order.
    static QStringList files(const QString &path) {
        pugi::xml_document doc;
        const QByteArray bytes = read(path);
        EXPECT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size())));
        QStringList out;
        // Looks at the first Measurement alone. In pugixml an absent Repository or Measurement is
        // a null node without children, so the result is then an empty list.
        for (pugi::xml_node f : doc.child("Repository").child("Measurement").children("File")) {
            QStringList attrs;
            for (pugi::xml_attribute a : f.attributes())
                attrs << QString::fromUtf8(a.name()) + QLatin1Char('=') + QString::fromUtf8(a.value());
            out << attrs.join(QLatin1Char(' '));
        }
        return out;
    }
};

// Expected text of a measurement to which nothing was added; it closes itself because it has no
// File, Result or Event children. The first test compares it byte for byte, so the attribute order
// and the single spaces at the seams of the raw strings count.
constexpr const char *FreshMeasurement =
    R"(<Measurement Name="no name" Directory="" Size="0" AnalyzerSoftware="Fieldbench" )"
    R"(AnalyzerSoftwareVersion="1.0.3" AnalyzerSoftwareManufacturer="ORMEL Feldtronik GmbH" AnalyzerHardware="Kerno" )"
    R"(AnalyzerHardwareVersion="214104C" AnalyzerHardwareFirmware="1.20" AnalyzerHardwareSerialNumber="0" )"
    R"(AnalyzerHardwareManufacturer="ORMEL Feldtronik GmbH" AnalyzerMeasurementFile="0" )"
    R"(Start="2000-01-01 00:00:00.000" End="2000-01-01 00:00:00.000" Length="00:00:00.000" Operator="unknown" )"
    R"(Location="unknown" Description="no description"/>)";

TEST_F(RevisorIndexTest, FreshObjectWritesTheDefaultsAndAppendsToAnExistingIndex) {
    ExportSample sample(QStringLiteral("revisor-files-index-fresh"));
    auto d = index(sample);
    ASSERT_EQ(d->SaveMeasurementDescription(), 0);
    const QByteArray one = QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><Repository>)") + FreshMeasurement +
                           QByteArray("</Repository>");
    EXPECT_EQ(read(d->XMLFileName), one);

    // A second export into the same index: one more Measurement after the first, which is kept.
    auto second = index(sample);
    second->MeasurementName = QStringLiteral("second.kvd");
    ASSERT_EQ(second->SaveMeasurementDescription(), 0);
    const QByteArray two = read(d->XMLFileName);
    // Cutting the 13 characters of the closing tag leaves the first export as it must reappear;
    // the second Measurement goes in just before that tag.
    EXPECT_TRUE(two.startsWith(one.left(one.size() - int(strlen("</Repository>")))));
    EXPECT_TRUE(two.endsWith(R"(Description="no description"/></Repository>)"));
    EXPECT_EQ(two.count("<Measurement "), 2);
    EXPECT_TRUE(two.contains(R"(<Measurement Name="second.kvd")"));
}

TEST_F(RevisorIndexTest, FilesByIdWithTheirOptionalAttributes) {
    ExportSample sample(QStringLiteral("revisor-files-index-order"));
    auto d = index(sample);
    // The last argument is the id that sets the output order. Added as 40, 3, 32, 32, 3, the
    // entries come out as 3, 3, 32, 32, 40, and equal ids keep the order of adding: LAF before
    // LAS, LAeq before LZeq. An empty period or start text leaves its attribute out.
    d->AddFile("LAF", "ValueData_3_1.dat", "CH1", "Trace", "", "", 40);
    d->AddFile("LAF", "ValueData_3_1.dat", "CH1", "Kerno-Level", "0.1250", "", 3);
    // With 0 and true the entry gets Fraction=1, 11 bands from -6 and a NameSupplement; with -1
    // and false it gets Fraction=3, 34 bands from -20 and no supplement.
    AddOctaveFileEntry(*d, 0, "LAeq", "ValueData_32_1.dat", "1.0000", "", true, 32);
    AddOctaveFileEntry(*d, -1, "LZeq", "ValueData_32_2.dat", "0.1250", "2016-03-04 10:20:30.500", false, 32);
    d->AddFile("LAS", "ValueData_5_1.dat", "CH1", "Kerno-Level", "", "", 3);
    // The entry with id 40 was added first and the last one has id 3, so this tells the maximum
    // from the latest id.
    EXPECT_EQ(d->HighestFileId(), 40);
    // Position 0 and positions past the list change nothing; a deleted entry is not written.
    const qint16 gone = d->AddFile("gone", "x.dat", "CH1", "Kerno-Level", "", "", 7);
    // DeleteFile takes the position that AddFile returned, not the id, which is 7 for the entry to
    // be removed.
    d->DeleteFile(0);
    d->DeleteFile(99);
    d->DeleteFile(gone);
    // A negative position throws, unlike 0 and 99, and the object can still be saved afterwards.
    EXPECT_THROW(d->DeleteFile(-1), RunTimeError);
    ASSERT_EQ(d->SaveMeasurementDescription(), 0);
    EXPECT_EQ(files(d->XMLFileName),
              (QStringList{
                  "Name=LAF FileName=ValueData_3_1.dat Source=CH1 Category=Kerno-Level SamplePeriod=0.1250",
                  "Name=LAS FileName=ValueData_5_1.dat Source=CH1 Category=Kerno-Level",
                  "Name=LAeq FileName=ValueData_32_1.dat Source=CH1 Category=Octave SamplePeriod=1.0000 Fraction=1 "
                  "StartBand=-6 NumberOfBands=11 NameSupplement=(post processed)",
                  "Name=LZeq FileName=ValueData_32_2.dat Source=CH1 Category=Octave SamplePeriod=0.1250 "
                  "Start=2016-03-04 10:20:30.500 Fraction=3 StartBand=-20 NumberOfBands=34",
                  "Name=LAF FileName=ValueData_3_1.dat Source=CH1 Category=Trace",
              }));
}

TEST_F(RevisorIndexTest, ResultsEventsAndUtf8Texts) {
    ExportSample sample(QStringLiteral("revisor-files-index-texts"));
    auto d = index(sample);
    // Mixes two-byte UTF-8 letters with markup characters. In the attribute & and < are escaped,
    // while > may stand as it is.
    d->MeasurementOperator = QStringLiteral("J\u00fcrgen M\u00fcller & S\u00f6hne <\u00c4>");
    d->AddResult("LAeq", "CH1", "Level", "85.23");
    const qint16 dropped = d->AddResult("LAFmax", "CH1", "Level", "90.00");
    d->DeleteResult(dropped);
    d->AddEvent("Marker", "Enabled", "2000-01-01 00:00:05.000");
    d->AddEvent("Measurement Break", "", "2000-01-01 00:00:07.500");
    ASSERT_EQ(d->SaveMeasurementDescription(), 0);
    const QByteArray bytes = read(d->XMLFileName);
    // A hex escape in a C++ literal takes in the hex digits that follow it. Here r, l, h and >
    // come next, so the escapes end where they should; check this when changing the text.
    EXPECT_TRUE(bytes.contains("Operator=\"J\xc3\xbcrgen M\xc3\xbcller &amp; S\xc3\xb6hne &lt;\xc3\x84>\""));
    // Matching one unbroken run shows that results come before events with nothing in between.
    // AddEvent takes the value before the time, while the file has Time before Value, and the
    // empty value of the second event leaves the attribute out.
    EXPECT_TRUE(bytes.contains(R"(<Result Name="LAeq" Source="CH1" Category="Level" Value="85.23"/>)"
                               R"(<Event Name="Marker" Time="2000-01-01 00:00:05.000" Value="Enabled"/>)"
                               R"(<Event Name="Measurement Break" Time="2000-01-01 00:00:07.500"/></Measurement>)"));
    EXPECT_FALSE(bytes.contains("LAFmax"));
}

TEST_F(RevisorIndexTest, MalformedIndexIsLeftUnchanged) {
    ExportSample sample(QStringLiteral("revisor-files-index-malformed"));
    // The third content holds NUL bytes, so its length of 10 is given; measured as a C string it
    // would end after 5.
    const QByteArray contents[] = {
        "<?xml version=\"1.0\"?><Repository><Measurement Name=\"a\"></Repository>",
        "notes in plain text, no markup\n",
        QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10),
    };
    for (const QByteArray &broken : contents)
        for (qint16 mode : {0, 1}) {
            SCOPED_TRACE(broken.toStdString());
            auto d = index(sample);
            QFile f(d->XMLFileName);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(broken);
            // Closed before the save, so that the bytes are in the file when the index is loaded.
            f.close();
            // The six runs share prompts, so the list is emptied to count the questions of this
            // run alone.
            prompts.asked.clear();
            QList<qint16> raised;
            // Mode 0 asks through the prompts and does not raise OnError; mode 1 raises OnError
            // with code 1 and asks nothing. The save returns 1 either way.
            d->ErrorMode = mode;
            d->OnError = [&raised](qint16 code) { raised << code; };
            EXPECT_EQ(d->SaveMeasurementDescription(), 1);
            EXPECT_EQ(read(d->XMLFileName), broken);
            if (mode == 0) {
                ASSERT_EQ(prompts.asked.size(), 1);
                EXPECT_EQ(prompts.asked[0].prompt, "Error during load " + d->XMLFileName + "!");
                EXPECT_TRUE(raised.isEmpty());
            } else {
                EXPECT_TRUE(prompts.asked.isEmpty());
                EXPECT_EQ(raised, QList<qint16>{1});
            }
        }
    // Well-formed, but not an index: the caller's failure, the file untouched.
    auto d = index(sample);
    QFile f(d->XMLFileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("<Workbook/>");
    f.close();
    EXPECT_THROW(d->SaveMeasurementDescription(), RunTimeError);
    EXPECT_EQ(read(d->XMLFileName), QByteArray("<Workbook/>"));
}

TEST_F(RevisorIndexTest, TimeStampTexts) {
    // The start is in seconds from 2000-01-01, and the second number of the offset counts 256ths
    // of a second: 64 gives .250, 255 gives 0.99609 and prints as .996, 1 gives 0.0039 and rounds
    // up to .004. 90061 seconds are one day of 86400 plus 1:01:01. For 10.75 the fraction is
    // dropped before 1 is added, so the text ends in 11.000 and not 11.750.
    struct Case {
        double start;
        DeviceTime offset;
        const char *text;
    } cases[] = {
        {0, {90061, 64}, "2000-01-02 01:01:01.250"},
        {0, {0, 0}, "2000-01-01 00:00:00.000"},
        {0, {0, 255}, "2000-01-01 00:00:00.996"},
        {0, {0, 1}, "2000-01-01 00:00:00.004"},
        {5e8, {3600, 128}, "2015-11-05 01:53:20.500"},
        // An estimated start counts from its whole second.
        {10.75, {1, 0}, "2000-01-01 00:00:11.000"},
        // Across a leap day and a change of daylight saving time, with no time zone in between.
        {2011 * 86400.0 + 23 * 3600, {3600, 0}, "2005-07-05 00:00:00.000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatTimeStampText(c.start, c.offset), QString::fromLatin1(c.text)) << c.text;
}

} // namespace
