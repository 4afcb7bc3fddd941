#pragma once

#include "exportui/TimeSelection.h"

#include <QDialog>
#include <functional>

class QCalendarWidget;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

// "Measurement start time": a date, an hour and a minute for a measurement without a known start. Not
// modal and kept above the other windows; OK hands the time over, every way of closing calls OnUnload.
class frmTimeSelection : public QDialog {
    Q_OBJECT
public:
    explicit frmTimeSelection(QWidget *parent = nullptr);
    ~frmTimeSelection() override;

    // The preset: shown as date, hour cell and minute cell.
    void setMeasurementStartTime(const QDateTime &preset);

    std::function<void(const QDateTime &)> OnStartTime; // OK with the time chosen
    std::function<void()> OnUnload;                     // OK, Cancel and the close box
    std::function<QDateTime()> Now;                     // the clock of the check; the system's by default

    TimeSelection Selection;
    void CheckStartTime();

    QGroupBox *Frame1 = nullptr;
    QCalendarWidget *Calendar1 = nullptr;
    QTableWidget *HourGrid = nullptr;
    QTableWidget *MinuteGrid = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readControls();
    void showSelection();
    void unload();
    bool m_unloaded = false;
};
