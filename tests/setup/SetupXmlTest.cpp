/*
 * Checks how cXMLConfiguration reads setup XML into a DeviceSetupRecord and writes it back, by
 * comparing whole records so that an unexpected change in a field shows up as well. Small builders
 * assemble documents, the fixture's load() writes one to disk and reads it into the shared record,
 * and expected results start from the reader's defaults with a few edits. The record's SourcePath
 * selects the file, so it must be set before a load or save. Failures are followed through the
 * return code, the log, the prompts and the error callback. The last test compares a setup written
 * by SetupModule with a stored file byte for byte.
 */
#include "setup/SetupFixture.h"
#include "setup/SetupModule.h"
#include "setup/cXMLConfiguration.h"

#include <QStringDecoder>
#include <functional>

namespace {

// The name is escaped, so "LCpeak>(1)" is written as "LCpeak&gt;(1)", while inner goes in as raw
// markup. Name and inner are filled in by one arg call, so a percent marker inside the name is not
// replaced by inner.
QString channel(int index, const char *name, const QString &inner = {}) {
    return QStringLiteral("<Channel><Index>%1</Index><Description>%2</Description>%3</Channel>")
        .arg(index)
        .arg(QString::fromLatin1(name).toHtmlEscaped(), inner);
}

// The tail lands beside MeasurementChannels, directly under Setup. The declaration names no
// encoding, which lets the encoding test below reuse the same text in UTF-16.
QByteArray setupXml(const QString &channels, const QString &tail = {}, const char *version = "1.0.1") {
    return (QStringLiteral("<?xml version=\"1.0\"?><Setup><Version>") + QLatin1String(version) +
            QStringLiteral("</Version><MeasurementChannels>") + channels + QStringLiteral("</MeasurementChannels>") +
            tail + QStringLiteral("</Setup>"))
        .toUtf8();
}

// What a file without channels reads as.
DeviceSetupRecord loadDefaults(const QString &sourcePath, const QString &name) {
    // Fields not assigned here keep the values of a new record. Slot 0 of the two threshold arrays
    // stays 0; channels 10 to 12 fill peak slots 1 to 3, and channels 13 to 15 fill percentile
    // slots 1 to 3.
    DeviceSetupRecord r;
    r.SourcePath = sourcePath;
    r.SetupName = name;
    r.StorageCode.fill(15);
    r.DisplayCode.fill(15);
    r.PeakThreshold = {0, 80, 90, 100};
    r.LAFnPercent = {0, 50, 90, 95};
    r.LiveValueMask = 0x3FFFFFFF;
    return r;
}

// A record after the setup went through a file: what the file cannot carry takes the reader's values.
DeviceSetupRecord throughFile(DeviceSetupRecord r, const QString &name) {
    // The name read back comes from the file name, so whatever the record was called before saving
    // is lost.
    r.SetupName = name;
    r.Changed = 0;
    r.FromDevice = 0;
    r.LiveValueMask = 0x3FFFFFFF;
    // Keeps bits 0 to 28, one for each channel index up to the spectrum at 28. A mask of
    // 0xFFFFFFFF comes back as 0x1FFFFFFF.
    r.DisplayMask &= 0x1FFFFFFF;
    // The spectrum channel stores its storage code in slot 30, so slots 28 and 29 have no channel
    // to carry them and return to the default 15.
    r.StorageCode[28] = r.StorageCode[29] = 15;
    r.LAEWeighting = r.LAEWeighting != 0 ? 1 : 0;
    // The file keeps just on or off, so a nonzero flag such as 1 comes back as -1.
    r.ThirdOctave = r.ThirdOctave != 0 ? -1 : 0;
    r.Synchronisation = r.Synchronisation != 0 ? -1 : 0;
    return r;
}

// Holds the record that the tests hand to the reader and writer. The configuration object works on
// this record itself, so results are read from transfer after the call.
class SetupXml : public SetupFixture {
protected:
    // Touches nothing in transfer but SourcePath before loading, so a test can fill the record
    // first and see what the reader clears or leaves alone. Repeated calls with the default name
    // overwrite the same file.
    int load(const QByteArray &bytes, const QString &name = QStringLiteral("case.xml")) {
        writeFile(path(name), bytes);
        transfer.SourcePath = path(name);
        cXMLConfiguration c(ctx, transfer);
        const int r = c.LoadConfiguration();
        loadedVersion = c.Version;
        return r;
    }

    DeviceSetupRecord transfer;
    QString loadedVersion;
};

} // namespace

TEST_F(SetupXml, ReaderTable) {
    using Edit = std::function<void(DeviceSetupRecord &)>;
    // Each case lists just the differences from loadDefaults; an empty edit means that the file
    // must have no effect beyond the defaults.
    struct Case {
        const char *what;
        QByteArray file;
        Edit expect; // applied to the reader's defaults
    };
    const QString opts = QStringLiteral("<Options>%1</Options>");
    const Case cases[] = {
        {"no channels: every default", setupXml({}), [](DeviceSetupRecord &) {}},
        {"one channel with every item",
         setupXml(channel(5, "LCpeak",
                          QStringLiteral("<DisplayEnabled>1</DisplayEnabled><DisplayInterval>6</DisplayInterval>"
                                         "<StorageInterval>7</StorageInterval><PrintInterval>15</PrintInterval>"))),
         [](DeviceSetupRecord &r) {
             // The channel index is the bit number in the mask and the slot number in the three
             // code arrays.
             r.DisplayMask = 1 << 5;
             r.DisplayCode[5] = 6;
             r.StorageCode[5] = 7;
             r.PrintCode[5] = 15;
         }},
        {"missing intervals take the per-channel defaults",
         setupXml(channel(0, "Time") + channel(1, "LAF") + channel(2, "LAFmax") + channel(3, "LAS") +
                  channel(18, "LCF") + channel(23, "LAFT", QStringLiteral("<PrintInterval>3</PrintInterval>"))),
         [](DeviceSetupRecord &r) {
             // Channels 0, 1, 3 and 18 fall back to display code 5 and channel 23 to 7, while
             // channel 2 stays at 15. Storage codes stay at 15 for all six channels.
             r.DisplayCode[0] = r.DisplayCode[1] = r.DisplayCode[3] = r.DisplayCode[18] = 5;
             r.DisplayCode[23] = 7;
             r.PrintCode[23] = 3;
         }},
        {"spectrum channel: storage goes to 30, display and print to 28",
         setupXml(channel(28, "Octave",
                          QStringLiteral("<DisplayEnabled>1</DisplayEnabled><DisplayInterval>9</DisplayInterval>"
                                         "<StorageInterval>6</StorageInterval><PrintInterval>0</PrintInterval>"))),
         [](DeviceSetupRecord &r) {
             // Slot 28 of StorageCode keeps 15 here, since the 6 is redirected to slot 30.
             r.DisplayMask = 1 << 28;
             r.DisplayCode[28] = 9;
             r.StorageCode[30] = 6;
         }},
        {"version 1.0.0 numbered the spectrum 25",
         setupXml(channel(25, "Octave", QStringLiteral("<StorageInterval>6</StorageInterval>")) +
                      channel(25, "LAIeq", QStringLiteral("<StorageInterval>3</StorageInterval>")),
                  {}, "1.0.0"),
         [](DeviceSetupRecord &r) {
             // Both channels carry index 25 and the name tells them apart: Octave is treated as
             // the spectrum, LAIeq as the ordinary channel 25.
             r.StorageCode[30] = 6;
             // Equal to the general default, which shows that a spectrum without a DisplayInterval
             // gets 15 and not a code of its own.
             r.DisplayCode[28] = 15;
             r.StorageCode[25] = 3;
         }},
        {"version 1.0.1 skips a spectrum at 25",
         setupXml(channel(25, "Octave", QStringLiteral("<StorageInterval>6</StorageInterval>"))),
         [](DeviceSetupRecord &) {}},
        {"a name that does not match its index skips the channel",
         setupXml(channel(19, "LCFmax",
                          QStringLiteral("<DisplayEnabled>1</DisplayEnabled><StorageInterval>3"
                                         "</StorageInterval>")) +
                  channel(29, "Octave", QStringLiteral("<DisplayEnabled>1</DisplayEnabled>")) +
                  channel(-1, "Time", QStringLiteral("<StorageInterval>1</StorageInterval>")) +
                  QStringLiteral("<Channel><Description>LAF</Description><StorageInterval>1</StorageInterval>"
                                 "</Channel>")),
         [](DeviceSetupRecord &) {}},
        {"thresholds at and beyond their limits",
         setupXml(channel(10, "LCpeak>(1)", opts.arg(QStringLiteral("<Threshold>60</Threshold>"))) +
                  channel(11, "LCpeak>(2)", opts.arg(QStringLiteral("<Threshold>61</Threshold>"))) +
                  channel(12, "LCpeak>(3)", opts.arg(QStringLiteral("<Threshold>142</Threshold>"))) +
                  channel(13, "LAFn(1)", opts.arg(QStringLiteral("<Threshold>100</Threshold>")))),
         [](DeviceSetupRecord &r) {
             // The accepted range is 61 to 142. The 60 for channel 10 is dropped and slot 1 keeps
             // 80, while 61 and 142 are stored in slots 2 and 3. A Threshold on percentile channel
             // 13 has no effect.
             r.PeakThreshold = {0, 80, 61, 142};
         }},
        {"a threshold of 143 is ignored",
         setupXml(channel(12, "LCpeak>(3)", opts.arg(QStringLiteral("<Threshold>143</Threshold>")))),
         [](DeviceSetupRecord &) {}},
        {"percentiles at and beyond their limits",
         setupXml(channel(13, "LAFn(1)", opts.arg(QStringLiteral("<Percentile>0</Percentile>"))) +
                  channel(14, "LAFn(2)", opts.arg(QStringLiteral("<Percentile>1</Percentile>"))) +
                  channel(15, "LAFn(3)", opts.arg(QStringLiteral("<Percentile>99</Percentile>"))) +
                  channel(15, "LAFn(3)", opts.arg(QStringLiteral("<Percentile>100</Percentile>"))) +
                  channel(10, "LCpeak>(1)", opts.arg(QStringLiteral("<Percentile>5</Percentile>")))),
         [](DeviceSetupRecord &r) {
             // The accepted range is 1 to 99. The 0 leaves slot 1 at 50, and the 100 in the
             // repeated channel 15 does not displace the 99 read just before. A Percentile on peak
             // channel 10 has no effect.
             r.LAFnPercent = {0, 50, 1, 99};
         }},
        {"options are taken from any accepted channel, the later one wins",
         setupXml(channel(3, "LAS",
                          opts.arg(QStringLiteral("<Weighting>1</Weighting><OctaveWeighting>2</OctaveWeighting>"
                                                  "<OctaveStorageWeighting>2</OctaveStorageWeighting>"
                                                  "<ThirdOctaveMode>1</ThirdOctaveMode>"))) +
                  channel(28, "Octave",
                          opts.arg(QStringLiteral("<Weighting>2</Weighting><OctaveWeighting>2</OctaveWeighting>"
                                                  "<OctaveDisplayWeighting>1</OctaveDisplayWeighting>"
                                                  "<OctaveStorageWeighting>3</OctaveStorageWeighting>"
                                                  "<ThirdOctaveMode>2</ThirdOctaveMode>")))),
         [](DeviceSetupRecord &r) {
             // Channel 3 has no DisplayInterval, so its default 5 applies in addition to the
             // options.
             r.DisplayCode[3] = 5;
             r.LAEWeighting = 1;
             r.OctaveDisplayWeight = 1;
             // The 3 in the second channel does not replace the 2 from the first.
             r.OctaveStorageWeight = 2;
             r.ThirdOctave = -1;
         }},
        {"old synchronisation name",
         setupXml({}, QStringLiteral("<StorageSynchronisation>1</StorageSynchronisation>"
                                     "<MeasurementSynchronisation>0</MeasurementSynchronisation>")),
         [](DeviceSetupRecord &r) { r.Synchronisation = -1; }},
        {"synchronisation needs the text 1",
         setupXml({}, QStringLiteral("<MeasurementSynchronisation>1.0</MeasurementSynchronisation>")),
         [](DeviceSetupRecord &) {}},
        {"numbers are the leading decimal number, rounded half to even",
         setupXml(channel(2, "LAFmax", QStringLiteral("<StorageInterval>1</StorageInterval>"))
                      .replace(QStringLiteral("<Index>2</Index>"), QStringLiteral("<Index>2.5</Index>")) +
                  channel(4, "LASmax",
                          QStringLiteral("<DisplayEnabled>1.4</DisplayEnabled><DisplayInterval></DisplayInterval>"
                                         "<StorageInterval> 7abc</StorageInterval><PrintInterval>-3</PrintInterval>")) +
                  channel(6, "LAeq",
                          QStringLiteral("<StorageInterval>32767</StorageInterval>"
                                         "<DisplayInterval>-32768</DisplayInterval>"))),
         [](DeviceSetupRecord &r) {
             // Index 2.5 rounds to the even 2, which matches the name LAFmax, so the channel is
             // accepted.
             r.StorageCode[2] = 1;
             r.DisplayMask = 1 << 4;
             // An element that is present but empty reads as 0; the default applies just when the
             // element is missing.
             r.DisplayCode[4] = 0;
             // Leading blanks and trailing letters are ignored, so " 7abc" gives 7.
             r.StorageCode[4] = 7;
             r.PrintCode[4] = -3;
             // 32767 and -32768 are the ends of the 16-bit range and still load; the next test
             // goes one step past each.
             r.StorageCode[6] = 32767;
             r.DisplayCode[6] = -32768;
         }},
    };
    for (const Case &c : cases) {
        transfer = DeviceSetupRecord{};
        transfer.ThirdOctave = -1; // a leftover of an earlier setup must not reach the result
        transfer.Synchronisation = -1;
        transfer.PrintCode.fill(9);
        // A failing return code ends the whole test, so later cases are not run after it.
        ASSERT_EQ(load(c.file), 0) << c.what;
        DeviceSetupRecord expected = loadDefaults(path(QStringLiteral("case.xml")), QStringLiteral("case"));
        c.expect(expected);
        EXPECT_EQ(transfer, expected) << c.what;
    }
    // Checked once after the loop, so it covers all the cases: skipped channels and ignored values
    // do not prompt the user.
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(SetupXml, StructuralFaultsAndOverflowsAreLoggedAndChangeNothing) {
    const struct {
        const char *what;
        QByteArray file;
        // The error number expected at the end of the log line. Values that do not fit give 6, and
        // a missing root, Version or MeasurementChannels gives 91.
        int number;
    } cases[] = {
        {"storage code over 16 bits",
         setupXml(channel(1, "LAF",
                          QStringLiteral("<StorageInterval>32768"
                                         "</StorageInterval>"))),
         6},
        {"display code below 16 bits",
         setupXml(channel(1, "LAF",
                          QStringLiteral("<DisplayInterval>-32769"
                                         "</DisplayInterval>"))),
         6},
        {"index over 16 bits", setupXml(channel(1, "LAF").replace(QStringLiteral(">1<"), QStringLiteral(">70000<"))),
         6},
        {"huge exponent", setupXml(channel(1, "LAF", QStringLiteral("<PrintInterval>1e400</PrintInterval>"))), 6},
        {"no Version", QByteArray("<Setup><MeasurementChannels/></Setup>"), 91},
        {"no MeasurementChannels", QByteArray("<Setup><Version>1.0.1</Version></Setup>"), 91},
        {"another root", QByteArray("<Config><Version>1.0.1</Version><MeasurementChannels/></Config>"), 91},
    };
    for (const auto &c : cases) {
        // Filled with values that differ from the reader's defaults, so a reader that reset or
        // partly filled the record before failing would be noticed.
        DeviceSetupRecord before;
        before.SetupName = QStringLiteral("untouched");
        before.StorageCode.fill(3);
        transfer = before;
        ASSERT_EQ(load(c.file), 1) << c.what;
        // load() itself sets SourcePath, so that one difference is taken over before the
        // comparison.
        before.SourcePath = transfer.SourcePath;
        EXPECT_EQ(transfer, before) << c.what;
        // Drops the part of the log line before the first ": " and keeps the rest whole, including
        // the later ": " in front of the number.
        EXPECT_EQ(logLines().last().section(QStringLiteral(": "), 1),
                  QStringLiteral("cXMLConfiguration.LoadConfiguration.Error: %1").arg(c.number))
            << c.what;
    }
    EXPECT_TRUE(prompts.asked.isEmpty()); // logged only
}

TEST_F(SetupXml, UnreadableFilesAreReportedByMessageOrEvent) {
    const QByteArray good = setupXml(channel(1, "LAF", QStringLiteral("<StorageInterval>2</StorageInterval>")));
    const struct {
        const char *what;
        const char *name;
        QByteArray bytes; // empty name: no file written
        // The code passed to OnError: 2 for a file that is not there, 1 for one that cannot be
        // parsed. It also decides below whether a file is written. LoadConfiguration returns 1 in
        // either case.
        int code;
    } cases[] = {
        {"missing file", "missing.xml", {}, 2},
        {"truncated file", "cut.xml", good.left(good.size() / 2), 1},
        {"empty file", "empty.xml", QByteArray(""), 1},
        {"not XML", "junk.xml", QByteArray("\xff\xfe\x00\x01garbage", 11), 1},
    };
    // Mode 0 reports by message prompt and mode 1 by the OnError callback; each pass also checks
    // that the other channel stays silent.
    for (int mode : {0, 1}) {
        // Prompts collect in the fixture across passes, so they are cleared to let the counts
        // below refer to one mode.
        prompts.asked.clear();
        QList<int> events;
        for (const auto &c : cases) {
            const QString p = path(QString::fromLatin1(c.name));
            QFile::remove(p);
            // The missing-file case has code 2 and gets no file; the others are written anew in
            // both passes.
            if (c.code == 1)
                writeFile(p, c.bytes);
            transfer = DeviceSetupRecord{};
            transfer.SourcePath = p;
            cXMLConfiguration x(ctx, transfer);
            x.ErrorMode = qint16(mode);
            // The callback is set in mode 0 too, which gives the check for empty events its
            // meaning.
            x.OnError = [&events](int code) { events << code; };
            EXPECT_EQ(x.LoadConfiguration(), 1) << c.what;
            EXPECT_EQ(transfer.SetupName, QString()) << c.what;
        }
        if (mode == 1) {
            // The order follows the case table: the missing file first, then the three that cannot
            // be parsed.
            EXPECT_EQ(events, (QList<int>{2, 1, 1, 1}));
            EXPECT_TRUE(prompts.asked.isEmpty());
        } else {
            EXPECT_TRUE(events.isEmpty());
            // Must stop the test on a wrong count, because the lines below index into the list.
            ASSERT_EQ(prompts.asked.size(), 4);
            EXPECT_EQ(prompts.asked[0].prompt,
                      QStringLiteral("File (") + path(QStringLiteral("missing.xml")) + QStringLiteral(") not found!"));
            EXPECT_EQ(prompts.asked[1].prompt,
                      QStringLiteral("Error during load ") + path(QStringLiteral("cut.xml")) + QStringLiteral("!"));
            EXPECT_EQ(prompts.asked[1].buttons, Prompts::vbOKOnly);
            EXPECT_EQ(prompts.asked[1].title, QStringLiteral("Fieldbench"));
        }
    }
}

TEST_F(SetupXml, ReaderTakesUtf8AndBothUtf16Orders) {
    const QString doc =
        QString::fromUtf8(setupXml(channel(7, "LAE",
                                           QStringLiteral("<StorageInterval>4</StorageInterval><Options><Weighting>1"
                                                          "</Weighting></Options>")),
                                   QStringLiteral("<MeasurementSynchronisation>1</MeasurementSynchronisation>")));
    // Builds the bytes by hand so that the result does not depend on the machine's byte order. For
    // "<", which is 0x3C, little endian gives 3C 00 and big endian 00 3C.
    auto utf16 = [&doc](bool bigEndian, bool bom) {
        QByteArray out;
        if (bom)
            out += bigEndian ? QByteArray("\xfe\xff", 2) : QByteArray("\xff\xfe", 2);
        for (QChar ch : doc) {
            const char hi = char(ch.unicode() >> 8), lo = char(ch.unicode() & 0xff);
            out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
        }
        return out;
    };
    // Little endian is tried with and without its mark, big endian with the mark.
    const QList<QPair<const char *, QByteArray>> encodings = {
        {"UTF-8", doc.toUtf8()},
        {"UTF-8 with mark", QByteArray("\xef\xbb\xbf") + doc.toUtf8()},
        {"UTF-16 LE with mark", utf16(false, true)},
        {"UTF-16 LE", utf16(false, false)},
        {"UTF-16 BE with mark", utf16(true, true)},
    };
    DeviceSetupRecord expected = loadDefaults(path(QStringLiteral("case.xml")), QStringLiteral("case"));
    // DisplayCode[7] is left at 15, as channel 7 has no DisplayInterval and no display default of
    // its own.
    expected.StorageCode[7] = 4;
    expected.LAEWeighting = 1;
    expected.Synchronisation = -1;
    for (const auto &[name, bytes] : encodings) {
        // A fresh record for each encoding keeps the result of the previous one from satisfying
        // the comparison.
        transfer = DeviceSetupRecord{};
        ASSERT_EQ(load(bytes), 0) << name;
        EXPECT_EQ(transfer, expected) << name;
    }
}

TEST_F(SetupXml, RoundTripKeepsEveryFieldTheFileCarries) {
    // Builds a record from a few limit values. The name, Changed, FromDevice and LiveValueMask are
    // given values that the file does not carry, so the round trip has to replace them as
    // throughFile() describes.
    auto edge = [](qint16 code, qint16 peak, qint16 pct, qint16 weight, qint16 flag, qint32 mask) {
        DeviceSetupRecord r;
        r.SetupName = QStringLiteral("ignored");
        r.Changed = -1;
        r.FromDevice = 1;
        r.DisplayMask = mask;
        r.LiveValueMask = 0x7FFFFFFF;
        // Adds 0, 1 or 2 to the base code, so a base of 32767 - 2 just reaches 32767 without
        // overflowing.
        for (size_t i = 0; i < r.StorageCode.size(); ++i)
            r.StorageCode[i] = qint16(code + qint16(i % 3));
        for (size_t i = 0; i < r.DisplayCode.size(); ++i) {
            // Subtracts 0 or 1, so a base of -32768 + 1 just reaches -32768.
            r.DisplayCode[i] = qint16(code - qint16(i % 2));
            r.PrintCode[i] = qint16(i % 16);
        }
        r.LAEWeighting = weight;
        // Peak must lie between 61 and 141 for both values to be accepted on reading; 141 gives
        // 142, the upper limit.
        r.PeakThreshold = {0, peak, qint16(peak + 1), 100};
        // With pct 1 the last slot is 99 and with pct 99 it is 1, so both ends of the percentile
        // range are used.
        r.LAFnPercent = {0, pct, 50, qint16(100 - pct)};
        r.ThirdOctave = flag;
        r.OctaveDisplayWeight = weight;
        // Mirrors the display weight, giving the pairs 0 and 2, 2 and 0, 1 and 1. Swapped fields
        // would show in the first two.
        r.OctaveStorageWeight = qint16(2 - weight);
        r.Synchronisation = flag;
        return r;
    };
    const DeviceSetupRecord records[] = {
        edge(0, 61, 1, 0, 0, 0),
        edge(13, 141, 99, 2, -1, qint32(0xFFFFFFFF)),
        edge(-32768 + 1, 61, 1, 1, 1, 0x1FFFFFFE),
        edge(32767 - 2, 100, 50, 2, -1, 0x10000001),
    };
    int k = 0;
    for (const DeviceSetupRecord &original : records) {
        // The counter advances here, so the failure messages below show a number one higher than
        // the one in the file name.
        const QString name = QStringLiteral("round %1 & <trip>").arg(k++);
        transfer = original;
        transfer.SourcePath = path(name + QStringLiteral(".xml"));
        cXMLConfiguration writer(ctx, transfer);
        ASSERT_EQ(writer.SaveConfiguration(), 0) << k;
        // Taken after the save and before transfer is reset, since it needs both the saved values
        // and the path.
        DeviceSetupRecord expected = throughFile(transfer, name);
        transfer = DeviceSetupRecord{};
        transfer.SourcePath = expected.SourcePath;
        cXMLConfiguration reader(ctx, transfer);
        ASSERT_EQ(reader.LoadConfiguration(), 0) << k;
        EXPECT_EQ(transfer, expected) << k;
        EXPECT_EQ(reader.Version, QStringLiteral("1.0.1"));
    }
    // The name was escaped by the writer, not cut into the markup.
    const QByteArray raw = readFile(path(QStringLiteral("round 0 & <trip>.xml")));
    // Skips the two bytes of the byte order mark before decoding. The Description holds the file's
    // name without its extension, not the "ignored" set in the record.
    const QString text = QStringDecoder(QStringDecoder::Utf16LE)(raw.mid(2));
    EXPECT_TRUE(text.contains(QStringLiteral("<Description>round 0 &amp; &lt;trip&gt;</Description>")));
}

TEST_F(SetupXml, SaveIntoAMissingFolderIsLoggedOnly) {
    transfer.SourcePath = path(QStringLiteral("no/such/folder/x.xml"));
    cXMLConfiguration writer(ctx, transfer);
    EXPECT_EQ(writer.SaveConfiguration(), 1);
    // The path followed by the system's text for a missing directory. The same string must appear
    // at the end of the log line and in SaveFailure, so a caller can show the reason without
    // reading the log.
    const QString told = transfer.SourcePath + QStringLiteral(": No such file or directory");
    EXPECT_TRUE(logLines().last().endsWith(QStringLiteral(": cXMLConfiguration.SaveConfiguration.Error: 75: ") + told))
        << logLines().last().toStdString();
    EXPECT_EQ(writer.SaveFailure, told);
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(SetupXml, StandardSetupMatchesTheGoldenFile) {
    RecordingSetupView view;
    SetupModule setups(ctx, view);
    setups.DefaultConfigurationPath = path(QStringLiteral("conf"));
    // The folder has to exist before the setups are written; the preceding test shows that the
    // writer does not create missing folders.
    QDir().mkpath(setups.DefaultConfigurationPath);
    setups.CreateStandardSetups();

    const QByteArray golden = readFile(QStringLiteral(KERNO_TEST_DATA "/setup/Maximum Duration.xml"));
    // Two empty byte arrays would compare equal, so an empty golden file must stop the test here.
    ASSERT_FALSE(golden.isEmpty());
    const QByteArray written = readFile(setups.DefaultConfigurationPath + QStringLiteral("/Maximum Duration.xml"));
    // Compares bytes, so a change in encoding, element order or spacing fails as well. The checks
    // below still run after a mismatch and help to tell which of these changed.
    EXPECT_EQ(written, golden);

    // UTF-16 LE with its mark, the declaration first, no whitespace between the elements.
    ASSERT_TRUE(written.startsWith(QByteArray("\xff\xfe<\0?\0x\0m\0l\0", 12)));
    const QString text = QStringDecoder(QStringDecoder::Utf16LE)(written.mid(2));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Setup><Version>1.0.1"
                                               "</Version><Description>Maximum Duration</Description>")));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QStringLiteral("> ")));
}
