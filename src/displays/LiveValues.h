#pragma once

#include "link/MeasurementValues.h"

#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

struct DeviceSetupRecord;
struct DeviceStateRecord;

// The live-value panel without its widgets: rows, texts, colours and pictures.

// Row i of the panel shows value Value of the live values; row i is setup value i as well.
struct LiveValueRow {
    int Value;
    const char *Caption;
    bool Duration; // an LCpeak> duration in mm:ss, else a level (row 0 is the time)
};
constexpr int LiveValueRowCount = 28;
const std::array<LiveValueRow, LiveValueRowCount> &LiveValueRows();

// Colours as &H00BBGGRR; a set top bit names a system colour.
constexpr qint32 DeviceShownColor = 0x00FF0000; // blue
constexpr qint32 ButtonTextColor = qint32(0x80000012);

// h:mm:ss from an hour on (hours not wrapped), else m:ss; tenths of a second.
QString LiveTimeText(qint32 tenths);
// One decimal in the locale's format; tenths of a dB.
QString LiveLevelText(qint32 tenths, const QLocale &locale);
// Minutes (not limited) and seconds; tenths of a second.
QString LiveDurationText(qint32 tenths);

// Target colour of rows 1 to 27 ([0] unused).
std::array<qint32, LiveValueRowCount> LiveValueColors(qint16 recordFlags, const DeviceSetupRecord *setup);

// Picture 1 of the overload or underrange list while no status is known, else the status + 2.
int StatusIconNumber(qint32 statusBits, qint16 status);
// The Mark button's picture for a marker state in a device state, the button held or not.
QString MarkPicture(bool marker, int deviceState, bool held);

struct RecordPicture {
    QString Key;
    QString Tag;
    bool operator==(const RecordPicture &) const = default;
};
// The recording picture while recording; none with firmware below 1.12.
std::optional<RecordPicture> RecordingPicture(qint16 storageFlags, int firmware, int storageState, qint32 time);

// The captions that follow the setup's options.
struct OptionCaptions {
    int LAEWeighting = 0;
    std::array<int, 3> PeakThreshold{}; // whole dB
    std::array<int, 3> LAFnPercent{};
    bool operator==(const OptionCaptions &) const = default;
};
OptionCaptions OptionCaptionsOf(const DeviceSetupRecord &setup);
QString LAECaption(int laeWeighting);
QString PeakThresholdCaption(int threshold);
QString LAFnCaption(int percent);    // "LAF05:"
QString LAFnSourceName(int percent); // "LAF05", the source list's text

// What the panel writes to; the panel keeps the rows' Tags and colours itself.
class LiveValueView {
public:
    virtual ~LiveValueView() = default;
    virtual void SetValueText(int row, const QString &text) = 0;
    virtual void SetValueColor(int row, qint32 colour) = 0;
    virtual void SetNameCaption(int row, const QString &text) = 0;
    enum StatusIcon { Overflow, Underrange };
    virtual void SetStatusIcon(StatusIcon, int number) = 0;
    virtual bool MarkerPanelVisible() const = 0;
    virtual void SetMarkerPanelVisible(bool) = 0;
    virtual bool MarkButtonHeld() const = 0;
    virtual void SetMarkPicture(const QString &key) = 0;
    virtual QString RecordPictureTag() const = 0;
    virtual void SetRecordPicture(const RecordPicture &) = 0;
    // The history graph's LAFn sources: list items by item data 15 to 17, and the pickers showing them.
    virtual void SetLAFnSourceText(int valueIndex, const QString &text) = 0;
};

// DisplayMeasurementValues: one call after every one-second reply and on a change of the connection.
class LiveValuePanel {
public:
    struct Inputs {
        const DeviceSetupRecord *Setup = nullptr; // the device's own setup; none: every code off
        int DeviceState = 0;
        bool RecordingActive = false;
        int StorageState = 0;
        qint16 StorageFlags = 0;
        int Firmware = 0; // version x 100
    };

    explicit LiveValuePanel(LiveValueView &view, QLocale locale = QLocale::system())
        : m_view(view), m_locale(std::move(locale)) {}

    // Writes -1 into the fields of values shown as "---", and into Time while none was received.
    void Display(MeasurementValueRecord &values, const Inputs &in);
    // The LAE, LCpeak> and LAFn captions, in the panel and among the history graph's sources, of the options; none:
    // the rows' own captions and the sources' names.
    void ShowOptionCaptions(const std::optional<OptionCaptions> &captions, const std::array<QString, 32> &sourceNames);

    // Whether row i shows a value (its Tag "1").
    bool RowShowsValue(int row) const { return m_tag[size_t(row)] == 1; }
    qint32 RowColor(int row) const { return m_color[size_t(row)]; }

private:
    void showRow(int row, const QString &text, qint32 target);
    LiveValueView &m_view;
    QLocale m_locale;
    std::array<int, LiveValueRowCount> m_tag{}; // -1 design caption, 0 cleared, 1 a value
    std::array<qint32, LiveValueRowCount> m_color{};
    bool m_init = false;
};
