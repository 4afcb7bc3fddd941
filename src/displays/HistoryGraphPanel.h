#pragma once

#include "displays/HistoryGraph.h"
#include "displays/HistorySources.h"
#include "displays/SourcePicker.h"

#include <QFrame>
#include <array>
#include <functional>

class cRegistry;

// The history graph's panel: the four trace pickers over the graph, their shared source list, the graph's
// visible image inset in the panel and the axis labels beside it.
class HistoryGraphPanel : public QFrame {
    Q_OBJECT
public:
    HistoryGraphPanel(cRegistry &registry, HistoryGraph &graph, QWidget *parent = nullptr);

    HistoryGraph &Graph;
    HistoryTraceArray &HistoryTraces;
    std::array<SourcePicker *, 4> lblDisplaySource_SLM{};
    PickerList *lstDisplaySource_SLM = nullptr;

    // Rebuilds the list from the live-value mask and restores the traces from the registry; nothing is
    // written and nothing redrawn.
    void InitSLMDisplaySources(qint32 liveValueMask, const std::array<QString, 32> &sourceNames);
    // The list's current item to the picker that opened it; stored and redrawn.
    void ApplyHistoryGraphSource();
    // Renames the list item with the data, and every picker showing it.
    void SetLAFnSourceText(int valueIndex, const QString &text);
    // The list's items as built.
    QVector<SourceItem> SourceItems() const;
    int ListTag() const { return m_listTag; }

    // A picker's button.
    void OpenListView(int index);
    void CloseListView(int index);

    // Where the graph lies in the panel: 600 twips from the left, 290 from the top, the panel's width less
    // 720 and its height less 660 twips.
    QRect GraphRect() const;
    // The panel as the copy command puts it on the clipboard: its size less 60 twips in height, the graph
    // inverted, the labels in black and the trace names in their inverted colours.
    QImage CopyImage() const;

signals:
    // After a trace changed: lay out the time axis and redraw.
    void TracesChanged();
    // A right click on the panel, at a global point.
    void PopupRequested(const QPoint &globalPos);

protected:
    void mouseReleaseEvent(QMouseEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void hideList();
    void paintLabels(QPainter &p, const QColor &colour) const;
    // The panel's areas beside the graph that hold the level and the time labels.
    QRect levelStrip() const;
    QRect timeStrip() const;
    // Repaints a label strip whose labels differ from those it shows.
    void updateLabelStrips();
    cRegistry &m_registry;
    QWidget *m_view = nullptr; // the graph's visible image
    // The labels the strips show, or have a repaint pending for.
    QVector<HistoryGraph::AxisLabel> m_shownLevelLabels, m_shownTimeLabels;
    int m_listTag = 0;
    bool m_listHasFocus = false;
};
