#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The information window: the program's title, version and company. Modeless; deletes itself when
// closed.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // "Version 1.4.4" and two blanks before the comments text of the version resource.
    static QString VersionLine();

    QLabel *Picture1 = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblCompanyname = nullptr;
    QPushButton *cmdOK = nullptr;
};
