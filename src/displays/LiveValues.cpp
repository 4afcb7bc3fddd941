/*
 * Turns a record of measured values into the texts, colours and picture keys of a panel and writes
 * them through the LiveValueView interface, so no widget is touched here. Display works in a fixed
 * order: target colours, status icons, time with the recording picture, then the value rows. Three
 * masks in the record steer it: present, valid and updated. The panel remembers a tag and a colour
 * per row, which spares the view repeated writes. Display also changes the record it is given.
 */
#include "displays/LiveValues.h"

#include "link/DeviceState.h"
#include "records/DeviceSetupRecord.h"

namespace {

QString twoDigits(qint32 v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The range test comes before the shift because shifting a 32-bit value by 32 or more is
// undefined; the unsigned cast makes bit 31 an ordinary bit.
bool bitSet(qint32 mask, int n) {
    return n >= 0 && n < 32 && (quint32(mask) >> n) & 1u;
}

} // namespace

// Row index and value number drift apart because the numbers 2, 5 and 21 have no row: row 2 shows
// value 3, row 27 value 30. Mask bits go by value number, colours and captions by row.
const std::array<LiveValueRow, LiveValueRowCount> &LiveValueRows() {
    static const std::array<LiveValueRow, LiveValueRowCount> rows = {{
        {0, "Time :", false},          {1, "LAF :", false},
        {3, "LAFmax :", false},        {4, "LAS :", false},
        {6, "LASmax :", false},        {7, "LCpeak :", false},
        {8, "LAeq :", false},          {9, "LAE :", false},
        {10, "LAFTeq :", false},       {11, "LAFTeq - LAeq :", false},
        {12, "LCpeak> (1) :", true},   {13, "LCpeak> (2) :", true},
        {14, "LCpeak> (3) :", true},   {15, "LAFn (1) :", false},
        {16, "LAFn (2) :", false},     {17, "LAFn (3) :", false},
        {18, "LAFmin :", false},       {19, "LASmin :", false},
        {20, "LCF :", false},          {22, "LCFmax :", false},
        {23, "LCFmin :", false},       {24, "LCeq :", false},
        {25, "LCeq - LAeq :", false},  {26, "LAFT :", false},
        {27, "LAImax :", false},       {28, "LAIeq :", false},
        {29, "LAIeq - LAeq :", false}, {30, "LApeak :", false},
    }};
    return rows;
}

// The split lies at 36000 tenths, one hour: 35999 gives 59:59 and 36000 gives 1:00:00. Tenths are
// cut off, not rounded.
QString LiveTimeText(qint32 t) {
    if (t < 36000)
        return QString::number(t / 600) + u':' + twoDigits((t / 10) % 60);
    return QString::number(t / 36000) + u':' + twoDigits((t / 600) % 60) + u':' + twoDigits((t / 10) % 60);
}

QString LiveLevelText(qint32 tenths, const QLocale &locale) {
    // The option is set on a copy, so the caller's locale stays as it was.
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(tenths / 10.0, 'f', 1);
}

QString LiveDurationText(qint32 v) {
    return QString::number(v / 600) + u':' + twoDigits((v / 10) % 60);
}

// While the not-measuring flag is set, four fixed rows are coloured and the setup is not looked
// at. Otherwise a row's colour follows its display code, read by row index and not by value
// number; codes 0 and 15 leave the default, as does a null setup.
std::array<qint32, LiveValueRowCount> LiveValueColors(qint16 recordFlags, const DeviceSetupRecord *setup) {
    std::array<qint32, LiveValueRowCount> c{};
    c.fill(ButtonTextColor);
    if (recordFlags & RecordFlag::NotMeasuring) {
        // The device shows its fast levels while it does not measure.
        for (int row : {1, 3, 18, 23})
            c[size_t(row)] = DeviceShownColor;
        return c;
    }
    for (int row = 1; row < LiveValueRowCount; ++row) {
        const int code = setup ? setup->DisplayCode[size_t(row)] : 0;
        if (code != 0 && code != 15)
            c[size_t(row)] = DeviceShownColor;
    }
    return c;
}

int StatusIconNumber(qint32 statusBits, qint16 status) {
    if (!(statusBits & 1))
        return 1;
    // The status is clamped first, so 7 gives picture 5 and a negative one picture 2.
    return qBound(0, int(status), 3) + 2;
}

QString MarkPicture(bool marker, int deviceState, bool held) {
    const QString onOff = marker ? QStringLiteral("ON") : QStringLiteral("OFF");
    if (!InState(deviceState, OperatingState::Measurement))
        return QStringLiteral("MarkRaisedDisabled") + onOff;
    return (held ? QStringLiteral("MarkPressedEnabled") : QStringLiteral("MarkRaisedEnabled")) + onOff;
}

// The flag in bit 0 is tested before the firmware, so the full picture does not depend on the
// version. Otherwise the last digit of the time in tenths picks one of two pictures: 123 ends in 3
// and gives the first, 127 the second.
std::optional<RecordPicture> RecordingPicture(qint16 storageFlags, int firmware, int storageState, qint32 time) {
    if (storageFlags & 1)
        return RecordPicture{QStringLiteral("RecordFullRed"), QStringLiteral("5")};
    if (firmware < 112)
        return std::nullopt;
    const bool firstHalf = time % 10 < 5;
    if (storageState >= 4)
        return firstHalf ? RecordPicture{QStringLiteral("RecordHalfFullRed"), QStringLiteral("4")}
                         : RecordPicture{QStringLiteral("RecordFullRed"), QStringLiteral("5")};
    return firstHalf ? RecordPicture{QStringLiteral("RecordLowLevel"), QStringLiteral("2")}
                     : RecordPicture{QStringLiteral("RecordHalfFull"), QStringLiteral("3")};
}

OptionCaptions OptionCaptionsOf(const DeviceSetupRecord &s) {
    OptionCaptions c;
    c.LAEWeighting = s.LAEWeighting;
    for (size_t k = 1; k <= 3; ++k) {
        c.PeakThreshold[k - 1] = s.PeakThreshold[k];
        c.LAFnPercent[k - 1] = s.LAFnPercent[k];
    }
    return c;
}

QString LAECaption(int laeWeighting) {
    return laeWeighting == 1 ? QStringLiteral("LAE (8h): ") : QStringLiteral("LAE (1s): ");
}

QString PeakThresholdCaption(int threshold) {
    return QStringLiteral("LCpeak> ") + QString::number(threshold) + QStringLiteral("dB:");
}

QString LAFnSourceName(int percent) {
    return QStringLiteral("LAF") + twoDigits(percent);
}

QString LAFnCaption(int percent) {
    return LAFnSourceName(percent) + u':';
}

// Dashes are written just when the row showed a value before (tag 1), so a row that has had none
// keeps its design caption. They reset the colour to the default and ignore target.
void LiveValuePanel::showRow(int row, const QString &text, qint32 target) {
    const size_t r = size_t(row);
    if (text == QLatin1String("---")) {
        if (m_tag[r] == 1) {
            m_view.SetValueText(row, text);
            m_tag[r] = 0;
            m_color[r] = ButtonTextColor;
            m_view.SetValueColor(row, ButtonTextColor);
        }
        return;
    }
    m_view.SetValueText(row, text);
    m_tag[r] = 1;
    if (m_color[r] != target) {
        m_color[r] = target;
        m_view.SetValueColor(row, target);
    }
}

void LiveValuePanel::Display(MeasurementValueRecord &v, const Inputs &in) {
    // m_color is set to the default colour without writing it to the view, so the view's rows must
    // start in that colour.
    if (!m_init) {
        m_tag.fill(-1);
        m_color.fill(ButtonTextColor);
        m_init = true;
    }
    // 1. Colours.
    const std::array<qint32, LiveValueRowCount> colors = LiveValueColors(v.RecordFlags, in.Setup);

    // 2. Status pictures.
    if (v.StatusBits & 1) {
        m_view.SetStatusIcon(LiveValueView::Overflow, StatusIconNumber(v.StatusBits, v.OverflowCode));
        m_view.SetStatusIcon(LiveValueView::Underrange, StatusIconNumber(v.StatusBits, v.UnderrangeCode));
        const bool marker = v.MarkerFlag != 0;
        if (marker != m_view.MarkerPanelVisible()) {
            m_view.SetMarkerPanelVisible(marker);
            m_view.SetMarkPicture(MarkPicture(marker, in.DeviceState, m_view.MarkButtonHeld()));
        }
    } else {
        m_view.SetStatusIcon(LiveValueView::Overflow, 1);
        m_view.SetStatusIcon(LiveValueView::Underrange, 1);
        m_view.SetMarkerPanelVisible(false);
    }

    // 3. Time and the recording picture.
    if (bitSet(v.PresentMask, 0)) {
        if (bitSet(v.UpdatedMask, 0)) {
            m_view.SetValueText(0, LiveTimeText(v.Time));
            m_tag[0] = 1;
            if (InState(in.DeviceState, OperatingState::Measurement) && in.RecordingActive) {
                const auto pic = RecordingPicture(in.StorageFlags, in.Firmware, in.StorageState, v.Time);
                if (pic && m_view.RecordPictureTag() != pic->Tag)
                    m_view.SetRecordPicture(*pic);
            }
        }
    } else {
        if (m_tag[0] == 1) {
            m_view.SetValueText(0, QStringLiteral("---"));
            m_tag[0] = 0;
        }
        v.Time = -1;
    }

    // 4. Values.
    const auto &rows = LiveValueRows();
    // A value that is present and valid but not updated keeps its text and also its colour: a new
    // target colour reaches the row with the next update.
    for (int row = 1; row < LiveValueRowCount; ++row) {
        const LiveValueRow &r = rows[size_t(row)];
        const int n = r.Value;
        if (!(bitSet(v.ValidMask, n) && bitSet(v.PresentMask, n))) {
            v.SetValue(n, -1);
            showRow(row, QStringLiteral("---"), colors[size_t(row)]);
        } else if (bitSet(v.UpdatedMask, n)) {
            const qint32 x = v.Value(n);
            showRow(row, r.Duration ? LiveDurationText(x) : LiveLevelText(x, m_locale), colors[size_t(row)]);
        }
    }
}

void LiveValuePanel::ShowOptionCaptions(const std::optional<OptionCaptions> &c,
                                        const std::array<QString, 32> &sourceNames) {
    const auto &rows = LiveValueRows();
    if (!c) {
        for (int row : {7, 10, 11, 12, 13, 14, 15})
            m_view.SetNameCaption(row, QString::fromLatin1(rows[size_t(row)].Caption));
        for (int n = 15; n <= 17; ++n)
            m_view.SetLAFnSourceText(n, sourceNames[size_t(n)]);
        return;
    }
    m_view.SetNameCaption(7, LAECaption(c->LAEWeighting));
    // For k = 2 this writes the captions of rows 11 and 14 and the text of source item 16.
    for (int k = 1; k <= 3; ++k) {
        m_view.SetNameCaption(9 + k, PeakThresholdCaption(c->PeakThreshold[size_t(k - 1)]));
        m_view.SetNameCaption(12 + k, LAFnCaption(c->LAFnPercent[size_t(k - 1)]));
        m_view.SetLAFnSourceText(14 + k, LAFnSourceName(c->LAFnPercent[size_t(k - 1)]));
    }
}
