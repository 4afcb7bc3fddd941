#include "core/Helpers.h"
#include "core/NumberText.h"
#include "link/ReplyInterpreter.h"

#include <QVariant>

namespace {

constexpr qint32 bit(int n) {
    return qint32(1) << n;
}

// The value mask: eight hexadecimal digits, a shorter text padded on the left, a longer one cut to its last
// eight. A mask with bit 31 set counts as empty.
qint32 ValueMask(const QString &text) {
    const QString digits = text.size() >= 8 ? text.right(8) : text.rightJustified(8, u'0');
    const qint64 mask = qint64(LeadingHexValue(digits.mid(0, 3))) * 1048576 +
                        qint64(LeadingHexValue(digits.mid(3, 3))) * 256 + LeadingHexValue(digits.mid(6, 2));
    return mask > 0x7FFFFFFF ? 0 : qint32(mask);
}

// A level in tenths of a decibel or a duration in tenths of a second into slot n. A text the device cannot
// have meant (a level beyond the Integer range) leaves the slot as it was.
void TakeValue(MeasurementValueRecord &record, int n, const QString &text) {
    try {
        if (MeasurementValueRecord::IsLongSlot(n))
            record.SetValue(n, ReplyReader::DurationToTenths(text));
        else
            record.SetValue(n, ReplyReader::TextToTenths(text));
    } catch (const LinkRuntimeError &) {
    }
}

// 10 x or 20 x the common logarithm of a raw level, one decimal; empty when the level has no logarithm.
QString RawLevelText(const QString &hex, double factor) {
    try {
        return QString::number(factor * Log10(double(HexToSingle(hex))), 'f', 1);
    } catch (const RunTimeError &) {
        return {};
    }
}

} // namespace

void LiveValues::ResetCurrentValues() {
    CurrentValues.PresentMask = 0;
    CurrentValues.UpdatedMask = 0;
    CurrentValues.ValidMask = 0;
    CurrentValues.RecordFlags = 0;
    for (int n = 0; n < HistoryValueIndex::Count; ++n)
        CurrentValues.SetValue(n, -999);
}

// "mv": one set of live values, either a one-second record or a fast 125 ms record.
void ReplyInterpreter::HandleLiveValues() {
    if (ReadReplyLine() != 1)
        return;
    for (int i = 1; i <= 33; ++i)
        m_r.ReplyFields[i].FieldType = FieldBracketWord;
    const int c = ParseReplyFields();
    // A line without fields would read as an all-zero fast record; it carries nothing.
    if (c == 0)
        return;

    CurrentValuesRecord &cv = m_r.Live.CurrentValues;
    const qint16 firmware = m_r.DeviceState.FirmwareVersion[0];
    MeasurementValueRecord record;
    record.Kind = 2;
    int field = 0; // the last field the mask asks for
    if (c > 0) {
        const QString &status = m_r.ReplyFields[1].FieldText;
        const int digit1 = int(LeadingHexValue(status.mid(0, 1)));
        const int digit2 = int(LeadingHexValue(status.mid(1, 1)));
        record.OverflowCode = qint16((digit1 >> 2) & 3);
        record.UnderrangeCode = qint16(digit1 & 3);
        record.MarkerFlag = qint16(digit2 & 1);
        if (digit2 & 8)
            record.RecordFlags |= RecordFlag::NotMeasuring;
        if ((digit2 & 4) || firmware < 110)
            record.RecordFlags |= RecordFlag::OneSecond; // older firmware sends one-second records only
        record.PresentMask = ValueMask(m_r.ReplyFields[2].FieldText);
        record.StatusBits = 1;
        record.ValidMask = 1;
        record.UpdatedMask = 0;
        field = 2;
    }
    for (int n = 0; n < HistoryValueIndex::Count; ++n) {
        if (!(record.PresentMask & bit(n)))
            continue;
        const ReplyField &f = m_r.ReplyFields[++field];
        if (f.Unbracketed)
            record.ValidMask |= bit(n);
        TakeValue(record, n, f.FieldText);
        if (record.Value(n) != cv.Value(n))
            record.UpdatedMask |= bit(n);
        if (n == HistoryValueIndex::Time) {
            // Two records with one time: the second lies half a second later, so times keep rising.
            if (record.Time != m_r.Live.LastLiveTime)
                m_r.Live.LastLiveTime = record.Time;
            else if (!(cv.RecordFlags & RecordFlag::NotMeasuring))
                record.Time += 5;
            record.UpdatedMask |= bit(n);
            m_r.History.ReducedWorkRecord().Time = record.Time;
        }
    }
    if (c != field)
        return; // the field count does not match the mask

    if (record.RecordFlags & RecordFlag::OneSecond) {
        if (record.Time < 10 && record.Time < cv.Time)
            m_r.Live.ResetCurrentValues(); // a new measurement has begun
        cv.RecordFlags = record.RecordFlags;
        cv.OverflowCode = record.OverflowCode;
        cv.UnderrangeCode = record.UnderrangeCode;
        cv.MarkerFlag = record.MarkerFlag;
        cv.StatusBits = record.StatusBits;
        record.UpdatedMask = record.PresentMask;
        cv.UpdatedMask = 0;
        cv.ValidMask |= record.ValidMask;
        for (int n = 0; n < HistoryValueIndex::Count; ++n) {
            if (record.PresentMask & bit(n)) {
                cv.UpdatedMask |= bit(n);
                cv.PresentMask |= bit(n);
                cv.SetValue(n, record.Value(n));
            }
        }
        m_r.History.StoreOneSecondRecord(record, cv, firmware, m_r.DeviceState.DeviceState.Value);
        m_main.LatestDataArgument(1);
        if (!(record.RecordFlags & RecordFlag::NotMeasuring))
            m_main.LatestDataArgument2(1);
        m_main.LatestData(14);
    } else {
        m_r.History.StoreFastRecord(record);
        m_main.LatestDataArgument(0);
        m_main.LatestDataArgument2(1);
        m_main.LatestData(14);
    }
}

// "od": octave or third-octave levels, four hexadecimal digits a band, each a signed 16-bit value.
void ReplyInterpreter::HandleSpectrumLevels() {
    if (ReadReplyLine() != 1)
        return;
    m_r.ReplyFields[1].FieldType = FieldHex;
    m_r.ReplyFields[2].FieldType = FieldWord;
    m_r.ReplyFields[3].FieldType = FieldWord;
    if (ParseReplyFields() != 3)
        return;
    const QString &bands = m_r.ReplyFields[3].FieldText;
    CurrentValuesRecord &cv = m_r.Live.CurrentValues;
    auto take = [&bands](auto &levels) {
        for (std::size_t i = 0; i < levels.size(); ++i)
            levels[i] = qint16(LeadingHexValue(bands.mid(qsizetype(4 * i), 4)));
    };
    int code;
    if (bands.size() == 4 * qsizetype(cv.ThirdOctaveLevels.size())) {
        take(cv.ThirdOctaveLevels);
        cv.SpectrumKind = -1;
        code = 15;
    } else if (bands.size() == 4 * qsizetype(cv.OctaveLevels.size())) {
        take(cv.OctaveLevels);
        cv.SpectrumKind = 0;
        code = 16;
    } else {
        return;
    }
    m_r.LinkAliveCounter = 5;
    m_main.LatestDataArgument(m_r.ReplyFields[1].NumericValue);
    m_main.LatestData(code);
}

// "rv": raw levels as IEEE singles, shown straight in the raw-level labels.
void ReplyInterpreter::HandleRawLevels() {
    if (ReadReplyLine() != 1)
        return;
    m_r.ReplyFields[1].FieldType = FieldHex;
    for (int i = 2; i <= 5; ++i)
        m_r.ReplyFields[i].FieldType = FieldWord;
    // Devices with the C level send it between the A level and the C peak.
    const bool withLC = m_r.DeviceState.DeviceFeatureFlags.Value & 4;
    if (ParseReplyFields() != (withLC ? 5 : 4))
        return;
    const auto &f = m_r.ReplyFields;
    if (withLC) {
        const QString la = RawLevelText(f[3].FieldText, 10);
        const QString lc = RawLevelText(f[4].FieldText, 10);
        const QString peak = RawLevelText(f[5].FieldText, 20);
        RawLevels->SetRawValueCaption(RawLevelView::RawValueLA, la);
        RawLevels->SetRawValueCaption(RawLevelView::RawValueLC, lc);
        RawLevels->SetRawValueCaption(RawLevelView::RawValueLCpeak, peak);
    } else {
        // A level without a logarithm leaves its label as it was.
        const QString la = RawLevelText(f[3].FieldText, 10);
        if (!la.isEmpty())
            RawLevels->SetRawValueCaption(RawLevelView::RawValueLA, la);
        const QString peak = RawLevelText(f[4].FieldText, 20);
        if (!peak.isEmpty())
            RawLevels->SetRawValueCaption(RawLevelView::RawValueLCpeak, peak);
    }
    const qint32 colour = (f[1].NumericValue & 1) ? 255 : 0; // red while overloaded
    RawLevels->SetRawValueForeColor(RawLevelView::RawValueLA, colour);
    RawLevels->SetRawValueForeColor(RawLevelView::RawValueLCpeak, colour);
    m_r.LinkAliveCounter = 5;
}

// "cv": three fields, nothing kept.
void ReplyInterpreter::HandleValueConfirmation() {
    if (ReadReplyLine() != 1)
        return;
    m_r.ReplyFields[1].FieldType = FieldHex;
    m_r.ReplyFields[2].FieldType = FieldWord;
    m_r.ReplyFields[3].FieldType = FieldWord;
    if (ParseReplyFields() == 3)
        m_r.LinkAliveCounter = 5;
}

// "md": read and dropped; it does not count as a sign of life.
void ReplyInterpreter::HandleMeasurementDataConfirmation() {
    ReadReplyLine();
}
