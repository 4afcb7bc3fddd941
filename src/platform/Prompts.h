#pragma once

#include <QString>

class QWidget;

// Message boxes and the file and folder dialogs behind one seam, so that no test ever blocks on a modal window.
// Button and answer codes are the classic message-box constants the program's logic is written in.
class Prompts {
public:
    enum Buttons {
        vbOKOnly = 0,
        vbOKCancel = 1,
        vbAbortRetryIgnore = 2,
        vbYesNoCancel = 3,
        vbYesNo = 4,
        vbRetryCancel = 5,
        vbCritical = 16,
        vbQuestion = 32,
        vbExclamation = 48,
        vbInformation = 64
    };
    enum Answer { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

    virtual ~Prompts() = default;
    virtual int MsgBox(const QString &prompt, int buttons, const QString &title) = 0;

    // The file dialogs, each over the window it is opened from (window; none: the screen's centre).
    // filter: pairs of description and pattern, each followed by a NUL character
    // ("Configuration File (*.xml)" NUL "*.xml"). True when the user chose a name, which fileName then
    // holds as a full path; otherwise fileName is left as it was. The save dialog asks before it
    // overwrites; the open dialog starts with no name, whatever fileName holds. Paths in and out are the user's
    // own (a folder named in another code page by its kept bytes, see ReachablePath).
    virtual bool ShowSaveFileDialog(QWidget *window, const QString &title, QString &fileName,
                                    const QString &initialFolder, const QString &filter) = 0;
    virtual bool ShowOpenFileDialog(QWidget *window, const QString &title, QString &fileName,
                                    const QString &initialFolder, const QString &filter) = 0;
    // The chosen folder, or "" when the user cancelled.
    virtual QString BrowseForFolder(QWidget *window, const QString &title, const QString &initialFolder) = 0;

    // The initial folder to pass to BrowseForFolder: "/" for an empty path, the root with its "/",
    // any other path without one trailing "/".
    static QString NormalizeFolderPath(const QString &path);
};
