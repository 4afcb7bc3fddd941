#pragma once

#include "platform/Prompts.h"

#include <QStringList>

// The real message boxes: QMessageBox with the buttons and icon the classic constants ask for.
// The file and folder dialogs are QFileDialog over the window they are opened from, modal to none of
// the program's windows, so their input and timers go on while the caller waits (QtFileDialogs.cpp).
class QtPrompts : public Prompts {
public:
    int MsgBox(const QString &prompt, int buttons, const QString &title) override;
    bool ShowSaveFileDialog(QWidget *window, const QString &title, QString &fileName, const QString &initialFolder,
                            const QString &filter) override;
    bool ShowOpenFileDialog(QWidget *window, const QString &title, QString &fileName, const QString &initialFolder,
                            const QString &filter) override;
    QString BrowseForFolder(QWidget *window, const QString &title, const QString &initialFolder) override;

    // The folder of the links by which the dialogs reach a folder named in another code page (the program's
    // temporary folder, see ReachablePath), read at each dialog; none: paths are taken as they are. The
    // program gives and gets the user's own paths either way.
    const QString *LinkFolder = nullptr;

    // "Desc (*.x)" NUL "*.x" NUL ... as the name filters of QFileDialog.
    static QStringList NameFilters(const QString &filter);

private:
    QString reachable(const QString &path) const;
    QString userPath(const QString &path) const;
};
