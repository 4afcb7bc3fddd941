#pragma once

#include "exportui/DirectoryChooser.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QListWidget;
class QPushButton;

// A window that opened a child window and wants to hear when it is done.
class ChildProcessHost {
public:
    virtual ~ChildProcessHost() = default;
    virtual void ChildProcessDone() = 0;
};

// "Directory": a volume list above a folder list, with OK and Cancel. The caller sets SelectedPath and
// ParentForm, shows it and reads SelectedPath back once the parent was told ChildProcessDone. Nothing
// in the program opens it; the export settings dialog uses the system's folder dialog.
class frmDirectoryTree : public QDialog {
    Q_OBJECT
public:
    explicit frmDirectoryTree(QWidget *parent = nullptr);
    ~frmDirectoryTree() override;

    QString SelectedPath() const { return Chooser.SelectedPath(); }
    void setSelectedPath(const QString &path);
    // Enabled again and told ChildProcessDone (when it offers it) as the chooser unloads.
    void setParentForm(QWidget *form) { m_parentForm = form; }

    DirectoryChooser Chooser;
    QComboBox *Drive1 = nullptr;
    QListWidget *Dir1 = nullptr;
    QWidget *picDisabledDirectory = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

    // Shows the chooser's state: volumes, folders, cover and OK.
    void ShowChooser();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int twips(int value) const;
    int toTwips(int pixels) const;
    void unload();
    QPointer<QWidget> m_parentForm;
    bool m_resizing = false;
    bool m_unloaded = false;
};
