#pragma once

#include "displays/HistorySources.h"
#include "displays/SourcePicker.h"

#include <QFrame>
#include <array>
#include <functional>

class cRegistry;

// The history graph's panel: the four trace pickers over the graph and their shared source list.
class HistoryGraphPanel : public QFrame {
    Q_OBJECT
public:
    HistoryGraphPanel(cRegistry &registry, QWidget *parent = nullptr);

    HistoryTraceArray HistoryTraces;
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

    // After a trace changed: lay out the time axis and redraw.
    std::function<void()> TracesChanged;
    // A right click on the panel, at a global point.
    std::function<void(const QPoint &)> OnPopup;

protected:
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void hideList();
    cRegistry &m_registry;
    int m_listTag = 0;
    bool m_listHasFocus = false;
};
