#pragma once

#include "displays/LiveValues.h"
#include "link/LinkAnnouncements.h"

#include <QString>
#include <functional>

class QLabel;
class QPixmap;
class LiveValueBoard;
class HistoryGraphPanel;
struct ToolButton;

// The controls that the live-value panel and the "rv" reply write: the value board and its raw levels,
// the status bar's overload, underrange, marker and record panels, the Mark button and the history
// graph's LAFn source names.
class LiveDisplayPort : public LiveValueView, public RawLevelView {
public:
    // A status-bar panel with the key of the picture it shows; the window keeps the key beside its others.
    struct PicturePanel {
        QLabel *Label = nullptr;
        QString *Key = nullptr;
    };
    struct Controls {
        LiveValueBoard *Values = nullptr;
        HistoryGraphPanel *Graph = nullptr;
        PicturePanel Overflow;
        PicturePanel Underrange;
        PicturePanel Record;
        QLabel *Marker = nullptr;
        ToolButton *Mark = nullptr;
        // Repaints the Mark button from its state.
        std::function<void()> ShowMark;
    };

    explicit LiveDisplayPort(Controls controls) : m(std::move(controls)) {}

    void SetValueText(int row, const QString &text) override;
    void SetValueColor(int row, qint32 colour) override;
    void SetNameCaption(int row, const QString &text) override;
    void SetStatusIcon(StatusIcon icon, int number) override;
    bool MarkerPanelVisible() const override;
    void SetMarkerPanelVisible(bool visible) override;
    bool MarkButtonHeld() const override;
    void SetMarkPicture(const QString &key) override;
    QString RecordPictureTag() const override;
    void SetRecordPicture(const RecordPicture &picture) override;
    void SetLAFnSourceText(int valueIndex, const QString &text) override;

    void SetRawValueCaption(RawValueLabel label, const QString &text) override;
    void SetRawValueForeColor(RawValueLabel label, qint32 colour) override;

private:
    static void setPicture(const PicturePanel &panel, const QString &key, const QPixmap &picture);

    Controls m;
};
