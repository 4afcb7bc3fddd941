#pragma once

#include "platform/Prompts.h"

#include <QStringList>

// The real message boxes: QMessageBox with the buttons and icon the classic constants ask for.
// The file and folder dialogs are QFileDialog, modal only to a hidden owner of their own, so the
// program's windows and timers go on while the caller waits (QtFileDialogs.cpp).
class QtPrompts : public Prompts {
public:
    int MsgBox(const QString &prompt, int buttons, const QString &title) override;
    bool ShowSaveFileDialog(const QString &title, QString &fileName, const QString &initialFolder,
                            const QString &filter) override;
    bool ShowOpenFileDialog(const QString &title, QString &fileName, const QString &initialFolder,
                            const QString &filter) override;
    QString BrowseForFolder(const QString &title, const QString &initialFolder) override;

    // "Desc (*.x)" NUL "*.x" NUL ... as the name filters of QFileDialog.
    static QStringList NameFilters(const QString &filter);
};
