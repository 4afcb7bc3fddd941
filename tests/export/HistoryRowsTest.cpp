#include "core/Helpers.h"
#include "export/HistoryRows.h"

#include <gtest/gtest.h>
#include <random>

// The row engine builds rows that need nothing combined or marked a shorter way. Both ways must give the
// same bytes for any measurement: these tests run both over measurements with gaps, missing channels,
// extreme levels, page boundaries and clock jumps.

namespace {

struct RowsColumn {
    int id;
    int channel; // 0 for time and flag columns
};

struct RowsCase {
    const char *name;
    const char *separator;
    const char *mark;
    bool lae8h;
    bool worksheet;
    std::vector<RowsColumn> columns;
    int missingTail = 0;            // samples cut off the last column's channel: the export fails
    const char *daySeparator = nullptr; // a time counted in days from the start, ended by this
};

// A measurement of n records at 100 ms over the given channels: a quiet stretch longer than a page of
// samples, then mostly regular records with rare gap flags, missing channels, empty records, marker and
// overrange flags and clock jumps; levels from the whole 16-bit range throughout.
MeasurementData rowsMeasurement(const std::vector<int> &channels, int n, unsigned seed, int missingTail) {
    MeasurementData data;
    std::mt19937 rng(seed);
    auto chance = [&](int per1000) { return int(rng() % 1000) < per1000; };
    qint64 clock = qint64(86400 - 300) * 256; // crosses midnight
    for (int i = 0; i < n; ++i) {
        const bool quiet = i < 6000;
        auto disturb = [&](int per1000) { return !quiet && chance(per1000); };
        DataRecordEntry &e = data.DataRecords.Ref(size_t(i));
        e.RecordTicks = (qint64(i) + 1) * 256 / 10;
        clock += disturb(5) ? 256 * 3600 : 26; // now and then the clock jumps
        e.ClockTicks = clock;
        e.IntervalPosition = qint32(e.RecordTicks);
        e.RecordFlags = quint8((chance(20) ? 4 : 0) | (chance(10) ? 1 : 0) | (chance(10) ? 16 : 0));
        e.ChannelMask = 1;
        if (disturb(3))
            continue; // an empty record
        for (int c : channels) {
            if (disturb(8))
                continue; // this channel not in this record
            e.ChannelMask |= 1u << c;
            auto &samples = data.ChannelSamples[size_t(c)];
            qint16 value = qint16(3000 + int(rng() % 7000));
            if (chance(10))
                value = qint16(int(rng() % 65536) - 32768);
            if (chance(2))
                value = chance(500) ? qint16(32767) : qint16(-32768);
            const quint8 flags = disturb(6) ? quint8(1u << (rng() % 4)) : quint8(0);
            samples.Ref(samples.size()) = {value, flags};
        }
    }
    if (missingTail > 0 && !channels.empty()) {
        auto &samples = data.ChannelSamples[size_t(channels.back())];
        samples.resize(samples.size() - size_t(missingTail));
    }
    return data;
}

struct RowsOutput {
    QByteArray bytes;
    long error = 0;
    size_t errorRow = 0;
    bool dataError = false;
};

RowsOutput rowsRun(const RowsCase &c, const MeasurementData &data, bool fast, unsigned chunkSeed) {
    HistoryRowEngine::Setup setup;
    for (size_t i = 0; i < c.columns.size(); ++i) {
        const int id = c.columns[i].id;
        HistoryRowEngine::Column column;
        column.Id = qint16(id);
        column.StorageWeight = 6400;
        setup.Columns.push_back(column);
        setup.Header.Mask[size_t(id >> 5)] |= 1u << (id & 31);
        setup.Header.Fields << QStringLiteral("V%1").arg(id);
        setup.Header.FieldIds.push_back(qint16(id));
    }
    for (size_t i = 0; i < setup.Header.Names.size(); ++i)
        setup.Header.Names[i] = QStringLiteral("N%1").arg(i);
    setup.Separator = QString::fromLatin1(c.separator);
    setup.DecimalMark = QString::fromLatin1(c.mark);
    setup.LAE8h = c.lae8h;
    setup.Worksheet = c.worksheet;
    setup.FastRows = fast;

    HistoryTimeTexts::Settings time;
    time.Worksheet = c.worksheet;
    time.Absolute = c.daySeparator == nullptr;
    time.StartSeconds = time.Absolute ? 769000000 : 0;
    time.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    time.DecimalMark = setup.DecimalMark;
    time.DaySeparator = c.daySeparator ? QString::fromLatin1(c.daySeparator) : setup.DecimalMark;
    HistoryTimeTexts times(time, &HistoryAnsi);
    HistoryRowEngine engine(data, setup, times, &HistoryAnsi);

    RowsOutput out;
    HistoryLine line;
    std::mt19937 rng(chunkSeed);
    const size_t n = data.DataRecords.size();
    size_t r = 0;
    try {
        while (r < n) {
            if (c.worksheet || rng() % 4 == 0) {
                // One row at a time, as a worksheet takes them.
                line.clear();
                if (engine.Process(r, line)) {
                    out.bytes.append(line.data(), qsizetype(line.size()));
                    out.bytes.append("\r\n");
                }
                ++r;
            } else {
                // Blocks of rows, stopped short by the buffer's limit now and then.
                line.clear();
                const size_t end = std::min(n, r + 1 + rng() % 5000);
                const size_t limit = 1 + rng() % 200000;
                const size_t next = engine.ProcessText(r, end, line, limit);
                EXPECT_GT(next, r);
                r = next;
                out.bytes.append(line.data(), qsizetype(line.size()));
            }
        }
    } catch (const RunTimeError &e) {
        out.error = e.Number;
        out.errorRow = r;
    }
    out.dataError = engine.DataError();
    return out;
}

} // namespace

TEST(HistoryRows, ShorterWayWritesTheSameBytes) {
    const std::vector<RowsColumn> usual = {{0, 0}, {3, 1}, {4, 2}, {8, 6}, {9, 7}, {18, 16}, {20, 18}, {35, 0}};
    const std::vector<RowsCase> cases = {
        {"semicolon and comma", ";", ",", false, false, usual},
        {"tab, point and LAE(8h)", "\t", ".", true, false, usual},
        {"two-byte separator", "::", ",", false, false, usual},
        {"separator too long for the shorter way", ";;;;;;;;;", ",", false, false, usual},
        {"worksheet", ";", ".", false, true, usual},
        {"levels first, one id twice, sample time",
         ";", ",", true, false, {{3, 1}, {3, 1}, {2, 0}, {9, 7}, {36, 0}, {37, 0}, {1, 0}}},
        {"no level column: no rows", ";", ",", false, false, {{0, 0}, {35, 0}}},
        {"samples missing at the end", ";", ",", false, false, usual, 3},
        {"days from the start", ";", ",", false, false, usual, 0, ","},
        {"days from the start, no day separator in them", ";", ",", false, false, usual, 0, "x"},
        {"days from the start, ended by a digit", ";", ".", false, false, usual, 0, "5"},
    };
    for (const RowsCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> channels;
        for (const RowsColumn &col : c.columns)
            if (col.channel != 0 && std::find(channels.begin(), channels.end(), col.channel) == channels.end())
                channels.push_back(col.channel);
        // Longer than a page of samples, so that the shorter way turns pages too.
        const MeasurementData data = rowsMeasurement(channels, 16000, 7, c.missingTail);
        const RowsOutput full = rowsRun(c, data, false, 1);
        for (unsigned chunks : {2u, 3u}) {
            const RowsOutput fast = rowsRun(c, data, true, chunks);
            EXPECT_EQ(fast.error, full.error);
            EXPECT_EQ(fast.dataError, full.dataError);
            if (full.error == 0) {
                ASSERT_EQ(fast.bytes.size(), full.bytes.size());
                EXPECT_TRUE(fast.bytes == full.bytes);
            } else {
                // The rows before the failing one are the same.
                EXPECT_TRUE(full.bytes.startsWith(fast.bytes) || fast.bytes.startsWith(full.bytes));
            }
        }
        if (std::string(c.name) == "no level column: no rows") {
            EXPECT_TRUE(full.bytes.isEmpty());
        } else if (c.missingTail > 0) {
            EXPECT_EQ(full.error, 9);
        } else if (c.daySeparator && std::string(c.daySeparator) == "x") {
            EXPECT_EQ(full.error, 5);
        } else if (full.error == 0) {
            EXPECT_GT(full.bytes.count("\r\n"), 10000);
        }
    }
}
