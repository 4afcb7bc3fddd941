#pragma once

#include "displays/HistoryGraphScale.h"
#include "displays/HistorySources.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class MeasurementHistory;
class QPainter;

// The history graph without its window: scales, axes and the drawing of the traces and status strips into
// two images: the background with the level grid and the composition with the time grid and the traces,
// which is also the visible graph a paint event only copies (a new record is drawn once).
class HistoryGraph {
public:
    explicit HistoryGraph(const MeasurementHistory &history);

    HistoryGraphScale Scale;
    HistoryTraceArray Traces; // what the pickers chose

    // Axis labels in the graph's pixels: a level label's vertical centre, a time label's horizontal centre.
    struct AxisLabel {
        QString Text;
        int Position = 0;
        bool operator==(const AxisLabel &) const = default;
    };
    QVector<AxisLabel> LevelLabels; // shown ones only, bottom to top
    QVector<AxisLabel> TimeLabels;
    QFont LabelFont; // the default font at 8 pt

    const QImage &Background() const { return m_clear; }
    const QImage &Composition() const { return m_original; }
    const QImage &Visible() const { return m_original; }
    int WidthPixels() const { return m_w; }
    int HeightPixels() const { return m_h; }

    // The graph's size in pixels; lays out both axes and redraws.
    void Resize(int width, int height);
    // Start-up, after the scale took the stored settings: both axes from time 0.
    void SetUpAxes();

    bool CalculateGraphStartTime(qint32 time);
    // Buffer 1 one-second, 2 fast, 3 reduced: the first index up to count whose time exceeds the time.
    qint32 FindSampleIndex(int buffer, qint32 time, qint32 count) const;
    void ScaleYAxisSLM(qint32 minimum, qint32 maximum);
    void ScaleTimeAxisSLM();
    void DrawMeasurementGraphSLM();
    void UpdateHistoryGraph();
    void RedrawHistoryGraph();
    void DrawMeasurementValueSLM(qint32 n);
    void DrawMeasurementValueSLM_125ms(qint32 n);
    // New span and levels (minutes, whole dB) from the properties dialog; the caller stores them.
    void UpdateHistoryGraphSetup(qint32 spanMinutes, qint32 levelMin, qint32 levelMax);
    // Zoom in (mode 1) or out (mode 0): the entry's span in minutes, for the caller to store.
    qint32 Zoom(int mode);

    // Pixel of a time and a level; floor of the exact mapping.
    int Column(qint32 time) const;
    int Row(double level) const;
    // The strips' rows in level units, rounded halves to even: overload [0] y1, [1] y2; marker [2], [3].
    std::array<double, 4> StripLevels() const;

    // Drawing state.
    qint32 DrawnValueCount = 0;
    qint32 Drawn125msCount = 0;
    qint32 RestartCountSeen = 0;
    bool GraphRestartPending = false;
    std::array<qint32, 4> LastDrawnIndex{};
    // Off: the full redraws draw every record as the pass gives it (the reference for the column path).
    bool ColumnPath = true;

    // The visible image changed, within ChangedArea().
    std::function<void()> Changed;
    // The part of the visible image the last change touched, in graph pixels: a few columns for a new
    // record, the whole graph after a redraw.
    QRect ChangedArea() const { return m_changed; }

private:
    friend class HistoryGraphPainter;
    void drawDecimation1();
    void drawDecimation4();
    bool usable() const;
    double pixelTime() const;
    void changed(const QRect &area);

    const MeasurementHistory &m_history;
    QImage m_clear, m_original;
    int m_w = 0, m_h = 0;
    QRect m_changed;
    mutable qint32 m_rowMax = 0, m_rowMin = 0;
    mutable int m_rowHeight = -1;
    mutable double m_rowFactor = 0.0;
};
