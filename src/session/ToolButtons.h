#pragma once

#include <QString>

// One picture button of the measurement tool bar as the logic keeps it; the window paints Picture.
// Tag is "1" while the mouse is held down on it.
struct ToolButton {
    bool Enabled = false;
    QString Tag;
    QString Picture;
};

// The five measurement buttons, shared by the controls and the state display.
struct ToolButtons {
    ToolButton StartAndPause;
    ToolButton Stop;
    ToolButton Mark;
    ToolButton Record;
    ToolButton Calibration;
};
