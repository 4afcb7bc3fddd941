#pragma once

#include "mainwindow/frmSetup.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The program settings window "Setup" over frmSetup. Modeless; closing it in any way (OK, Cancel,
// Escape, the close box) hides it, runs InitApplication and then deletes the window.
class frmSetupWindow : public QDialog {
    Q_OBJECT
public:
    frmSetupWindow(AppContext &ctx, FtdiDriver &driver, const Discovery &discovery, QWidget *parent = nullptr);

    frmSetup &logic() { return m_logic; }
    // Loads the values and shows the window, centred and in front.
    void LoadAndShow();

    QGroupBox *FrameCOM = nullptr;
    QComboBox *icbSerialInterface = nullptr;
    QCheckBox *chkConnectionSpeed = nullptr;
    QLineEdit *InputExportDir = nullptr;
    QLineEdit *InputConfigDir = nullptr;
    QPushButton *cmdSelectExportPath = nullptr;
    QPushButton *cmdSelectConfigPath = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPath(QLineEdit *box, const QString &path);
    void fillPortList();
    void onOK();

    AppContext &m_ctx;
    frmSetup m_logic;
    bool m_closing = false;
};
