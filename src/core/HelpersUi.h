#pragma once

#include <QString>

class QWidget;
struct CoreContext;

// The helpers that work on windows and controls.

// ReduceInputString with the room the control offers: its width less 200 twips over the width of
// "0" in its window's font. Logs ": mMain.ReduceInputString.Error: " and gives "" when it cannot measure.
QString ReduceInputString(const CoreContext &ctx, const QString &text, const QWidget *control);
// Keeps the window above all others, or lets it go back among them.
void SetTopMost(QWidget *window, bool topMost);
// A minimised window comes back to normal; any other comes to the front and gets the focus.
bool ActivateWindow(QWidget *window);
