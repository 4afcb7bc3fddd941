#pragma once

#include "displays/BandDisplayControl.h"
#include "displays/SourcePicker.h"
#include "link/BandDisplay.h"

#include <QWidget>
#include <functional>

// A spectrum display control on the window: the source and interval selectors in its top row, the graph
// at 600, 290 twips with its labels, the band cursor and the sum. The host fills the lists, sets the axes
// and hands over each spectrum; it hears SourceSelect, IntervalSelect and MouseUp.
class SpectrumDisplayWidget : public QWidget, public SpectrumDisplay {
    Q_OBJECT
public:
    SpectrumDisplayWidget(BandDisplayControl::Build build, QWidget *parent = nullptr);

    BandDisplayControl Control;
    SourcePicker *lblDisplaySource = nullptr;
    SourcePicker *lblMonitorInterval = nullptr;
    PickerList *lstDisplaySource = nullptr;
    PickerList *lstMonitorInterval = nullptr;

    // The session's side.
    int MonitorInterval() const override { return Control.MonitorInterval(); }
    void SetMonitorInterval(int code) override;
    int DataSource() const override { return Control.DataSource(); }
    void SetDataSource(int id);
    int SetData(int source, std::span<const qint16> levels) override;

    bool SourceEnabled() const;
    void SetSourceEnabled(bool enabled);
    bool IntervalEnabled() const;
    void SetIntervalEnabled(bool enabled);

    // The graph in the control's pixels.
    QRect GraphRect() const;
    // The control's picture less 60 twips in width and height, inverted, as the copy puts it on the clipboard.
    QImage CopyImage();

    std::function<void()> SourceSelect;
    std::function<void()> IntervalSelect;
    // Button (1 left, 2 right, 4 middle), the point in the control's twips and on the screen.
    std::function<void(int button, QPoint twips, QPoint global)> MouseUp;

    // Shows the selectors' captions as the control holds them.
    void ShowSelectors();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    // False when there is no line to open at.
    bool openList(PickerList *list, SourcePicker *picker, int line, const QStringList &lines);
    void closeList(PickerList *list, SourcePicker *picker);
    bool m_sourceListActive = false;
    bool m_intervalListActive = false;
    // The labels as the last whole paint drew them.
    QVector<BandDisplayControl::AxisLabel> m_paintedLevelLabels, m_paintedBandLabels;
};
