#pragma once

#include <QFont>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <array>
#include <functional>
#include <span>

// A spectrum display without its window: the band values, the axes, the selectors' lists and the drawing
// into a background image (rebuilt on an axis change or resize) and the graph image (per spectrum). Levels
// are hundredths of a dB; bands are numbered from band 0 at 1 kHz.
class BandDisplayControl {
public:
    enum Build { ThirdOctave, Octave };
    explicit BandDisplayControl(Build build, QLocale locale = QLocale::system());

    struct ListEntry {
        qint16 ID = 0;
        QString Text;
        int ListIndex = 0;
    };
    struct SourceColor {
        qint32 LineColor, FillColor; // &H00BBGGRR
    };
    static const std::array<SourceColor, 5> SourceColors;

    // Properties. A value outside its range, or an axis or band value equal to the current one, is ignored.
    int YAxis_Min() const { return m_yMin / 100; }
    void SetYAxis_Min(int dB);
    int YAxis_Max() const { return m_yMax / 100; }
    void SetYAxis_Max(int dB);
    int OctaveAxisMin() const { return m_axisMin; }
    void SetOctaveAxisMin(int band);
    int OctaveAxisMax() const { return m_axisMax; }
    void SetOctaveAxisMax(int band);
    int OctaveBandMin() const { return m_bandMin; }
    void SetOctaveBandMin(int band);
    int OctaveBandMax() const { return m_bandMax; }
    void SetOctaveBandMax(int band);
    int DataSource() const;
    void SetDataSource(int id);
    int MonitorInterval() const;
    void SetMonitorInterval(int id);
    int AxisLimitMin() const { return m_build == ThirdOctave ? -43 : -6; }
    int AxisLimitMax() const { return m_build == ThirdOctave ? 20 : 4; }

    // Takes a spectrum: 0, and nothing changed, when its size differs from the band range; else its upper bound.
    int SetData(int dataSource, std::span<const qint16> values);
    // Back to no spectrum, as the control shows before its first one: every band without a value, no sum, no source
    // held for the user.
    void ClearData();
    void ClearSourceList();
    int AddSource(int id, const QString &text);
    void ClearIntervalList();
    int AddInterval(int id, const QString &text);

    // The selectors: their list lines, the line selected, and the caption shown.
    struct Selector {
        QStringList Lines;
        int Selection = -1;
        QVector<ListEntry> Entries;
        int Index = 0;
        QString Caption;
    };
    const Selector &Source() const { return m_source; }
    const Selector &Interval() const { return m_interval; }
    qint32 SourceCaptionColor() const { return m_sourceColor; }
    // The line to select when a list opens (-1: the list stays closed).
    int SourceLineToOpen() const { return lineToOpen(m_source); }
    int IntervalLineToOpen() const { return lineToOpen(m_interval); }
    // The user's choice of a line: applied, announced, and (for sources) held against the next two spectra.
    void ChooseSource(int line);
    void ChooseInterval(int line);
    int SourcePickHold = 0;

    std::function<void()> SourceSelect;
    std::function<void()> IntervalSelect;
    std::function<void()> Changed; // the images or labels changed

    const std::vector<qint16> &BandValues() const { return m_values; }
    double SumLevel() const { return m_sum; }
    int CursorBand() const { return m_cursorBand; }

    // Drawing. The graph's size in pixels and twips; nothing is drawn before the first resize.
    void Resize(int widthPixels, int heightPixels);
    void ScaleYAxis(qint32 minimum, qint32 maximum);
    void ScaleFrequencyAxis();
    void DrawMeasurement();
    void SetBandCursor(int band);
    void ShowCursorValue();
    void ShowSumLevel();
    // A left press on the graph at a pixel column moves the cursor to the bands within half a band.
    void PressGraph(double x);

    const QImage &Background() const { return m_clear; }
    const QImage &Graph() const { return m_graph; }
    int WidthPixels() const { return m_w; }
    int HeightPixels() const { return m_h; }
    QFont LabelFont;

    struct AxisLabel {
        QString Text;
        int Position = 0; // level labels: vertical centre; band labels: horizontal centre (graph pixels)
        bool operator==(const AxisLabel &) const = default;
    };
    QVector<AxisLabel> LevelLabels;
    QVector<AxisLabel> BandLabels; // the shown ones
    double BandPosition(int band) const;
    double CursorX = 0;
    int CursorWidth = 1;
    QString CursorText;
    int CursorTextLeft = 0;
    bool SumVisible = false;
    // The sum's label while there is no sum.
    static QString NoSumText() { return QStringLiteral("--- dB"); }
    QString SumText = NoSumText();
    int SumTop = 0; // graph pixels

    // The cursor line's width for a graph width in twips.
    static int CursorWidthFor(int graphWidthTwips);
    // The first dB step (hundredths) from 5 dB doubled while 1.25 text heights or a fifteenth of the range
    // exceed it.
    static qint32 LevelStep(double textHeight, qint32 minimum, qint32 maximum);

private:
    int lineToOpen(const Selector &s) const;
    void resetBandValues();
    void rescale(bool cursor);
    bool scaled() const { return m_w > 0 && m_h > 0; }
    bool levelsUsable() const { return m_yMax > m_yMin; }
    double bandWidth() const;
    float frequency(int band) const;
    qint32 pixelRow(double hundredths) const;

    Build m_build;
    QLocale m_locale;
    std::vector<qint16> m_values{-1999};
    int m_bandMin = 0, m_bandMax = 0;
    int m_axisMin, m_axisMax;
    qint32 m_yMin = -2000, m_yMax = 15000;
    std::array<double, 64> m_positions{}; // bands -43 to 20
    double m_sum = -99;
    int m_cursorBand = 0;
    Selector m_source, m_interval;
    qint32 m_sourceColor = 0;
    QImage m_clear, m_graph;
    int m_w = 0, m_h = 0;
};
