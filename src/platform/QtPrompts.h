#pragma once

#include "platform/Prompts.h"

// The real message boxes: QMessageBox with the buttons and icon the classic constants ask for.
class QtPrompts : public Prompts {
public:
    int MsgBox(const QString &prompt, int buttons, const QString &title) override;
};
