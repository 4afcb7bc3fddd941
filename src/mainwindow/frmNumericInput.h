#pragma once

#include "mainwindow/NumericInput.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QScrollBar;
struct AppContext;
struct NumericInputRequest;

// The numeric input dialog. Shown modeless; the caller waits until ctx.InputResult is no longer 0.
// It deletes itself when it closes.
class frmInput : public QDialog {
    Q_OBJECT
public:
    // Runs the dialog's load.
    explicit frmInput(AppContext &ctx, QWidget *parent = nullptr);
    ~frmInput() override;

    NumericInput &input() { return m_input; }

    // Loads a dialog for the request, centred on the point, and shows it: limits, format, value and
    // description in the order the callers set them.
    static frmInput *Show(AppContext &ctx, const NumericInputRequest &request, const QPoint &centre);

    // Moves the dialog so that its centre lies on the point (screen pixels).
    void SetPosition(const QPoint &centre);

    QLineEdit *Text_Eingabe = nullptr;
    QScrollBar *HBildlauf1 = nullptr;
    QPushButton *Button_Bestaetigung = nullptr;
    QPushButton *Button_Abbruch = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void showState();

    NumericInput m_input;
    bool m_showing = false; // set while the window follows the logic, so its signals are not events
};
