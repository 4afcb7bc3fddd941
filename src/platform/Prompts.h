#pragma once

#include <QString>

// Message boxes (and file dialogs) behind one seam, so that no test ever blocks on a modal window.
// Button and answer codes are the classic message-box constants the program's logic is written in.
class Prompts {
public:
    enum Buttons {
        vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
        vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64
    };
    enum Answer { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

    virtual ~Prompts() = default;
    virtual int MsgBox(const QString &prompt, int buttons, const QString &title) = 0;
};
