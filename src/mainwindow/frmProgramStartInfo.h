#pragma once

#include "mainwindow/StartInfo.h"

#include <QFrame>

class QLabel;
class QTimer;
struct AppContext;

// The start-up splash. Closes itself after five half-second ticks, or at once on a key that produces a
// character or on a click. Its owner deletes it: a message opened inside its show() (which runs events)
// may still be open when it closes.
class frmProgramStartInfo : public QWidget {
    Q_OBJECT
public:
    // Runs the splash's load (ctx.StartInfoVisible becomes true).
    explicit frmProgramStartInfo(AppContext &ctx);

    // One tick of Timer1.
    void Timer1_Timer();

    QFrame *Frame1 = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *lblCompanyProduct = nullptr;
    QLabel *lblProductName = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblPlatform = nullptr;
    QTimer *Timer1 = nullptr;

    static constexpr int ProductNameRoomTwips = 3435;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    StartInfo m_info;
};
