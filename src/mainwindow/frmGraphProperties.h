#pragma once

#include "mainwindow/GraphSettings.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct GraphPropertiesRecord;

// The graph properties dialog. Stays on top and keeps the calling window disabled while it is open;
// deletes itself when closed.
class frmDisplaySettings : public QDialog {
    Q_OBJECT
public:
    // Runs the dialog's load from the record the caller filled. Give no parent when the calling window is
    // the one to disable: a disabled parent would disable the dialog as well.
    explicit frmDisplaySettings(GraphPropertiesRecord &properties, QWidget *parent = nullptr);
    ~frmDisplaySettings() override;

    QLineEdit *txtMaximumYAxis = nullptr;
    QLineEdit *txtMinimumYAxis = nullptr;
    QLabel *picDisplayPicture = nullptr;
    QGroupBox *fraXAxisSLM = nullptr;
    QLineEdit *txtTimeLenghtXAxis = nullptr;
    QGroupBox *fraXAxisOCT = nullptr;
    QComboBox *cbOctBandMin = nullptr;
    QComboBox *cbOctBandMax = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ok();

    GraphSettings m_settings;
    QPointer<QWidget> m_callingWindow;
};
