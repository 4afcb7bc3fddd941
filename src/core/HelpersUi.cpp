/*
 * Fits a path to a control's width and changes a window's stacking or focus. The measuring
 * overload works out a room in characters and leaves the shortening to the one in Helpers.
 */
#include "core/HelpersUi.h"

#include "core/CoreContext.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <QFontMetricsF>
#include <QWidget>

QString ReduceInputString(const CoreContext &ctx, const QString &text, const QWidget *control) {
    if (!control) {
        ctx.WriteLog(LogTime() + QStringLiteral(": mMain.ReduceInputString.Error: 91"));
        return QString();
    }
    // Works in twips, 1440 to the inch, and assumes 96 dots per inch when the control reports
    // none.
    const double twipsPerPixel = 1440.0 / double(control->logicalDpiX() > 0 ? control->logicalDpiX() : 96);
    const double zero = QFontMetricsF(control->window()->font()).horizontalAdvance(QLatin1Char('0')) * twipsPerPixel;
    if (!(zero > 0.0)) {
        ctx.WriteLog(LogTime() + QStringLiteral(": mMain.ReduceInputString.Error: 11"));
        return QString();
    }
    // At 96 dpi a pixel is 15 twips: 300 pixels with an 8-pixel "0" give (4500 - 200) / 120 =
    // 35.83, so 36 characters.
    const double room = RoundHalfEven((control->width() * twipsPerPixel - 200.0) / zero);
    return ReduceInputString(text, int(room));
}

void SetTopMost(QWidget *window, bool topMost) {
    if (!window)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (visible) // changing the flags hides the window
        window->show();
}

bool ActivateWindow(QWidget *window) {
    if (!window)
        return false;
    if (window->isMinimized()) {
        window->showNormal();
        return true;
    }
    window->activateWindow();
    window->raise();
    return true;
}
