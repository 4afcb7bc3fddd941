/*
 * Builds a small window of fixed size with the logo and the title, version and company texts from
 * ProgramInfo. The constructor does all the work, and its order matters: the texts are set first,
 * the size is then taken from them and fixed, and the window is centred last.
 */
#include "mainwindow/frmInfo.h"

#include "mainwindow/frmFieldbenchPictures.h"
#include "records/ProgramInfo.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

frmAbout::frmAbout(QWidget *parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // This call replaces the whole set of flags, so the title bar and the close button have to be
    // named again beside the fixed frame.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Info to ") + QString::fromLatin1(ProgramInfo::Title));

    Picture1 = new QLabel(this);
    Picture1->setFixedSize(70, 130);
    Picture1->setFrameShape(QFrame::Panel);
    Picture1->setFrameShadow(QFrame::Sunken);
    Picture1->setAlignment(Qt::AlignCenter);
    Picture1->setPixmap(FieldbenchPictures::TallLogo(50, 110));
    lblTitle = new QLabel(this);
    QFont title(QStringLiteral("MS Sans Serif"));
    title.setPointSizeF(9.75);
    title.setBold(true);
    lblTitle->setFont(title);
    lblVersion = new QLabel(this);
    lblCompanyname = new QLabel(this);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true); // Enter; Escape reaches reject(), which closes as well
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);

    auto *layout = new QGridLayout(this);
    layout->addWidget(Picture1, 0, 0, 4, 1);
    layout->addWidget(lblTitle, 0, 1);
    layout->addWidget(lblVersion, 1, 1);
    layout->addWidget(lblCompanyname, 2, 1);
    layout->addWidget(cmdOK, 3, 2);

    lblVersion->setText(VersionLine());
    lblTitle->setText(QString::fromLatin1(ProgramInfo::Title));
    lblCompanyname->setText(QString::fromLatin1(ProgramInfo::CompanyName));

    adjustSize();
    setFixedSize(size());
    // A 1920 by 1080 screen has its centre at (959, 539) and a 300 by 200 window at (149, 99), so
    // the corner goes to (810, 440).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

QString frmAbout::VersionLine() {
    return ProgramInfo::VersionText() + QStringLiteral("  ") + QString::fromLatin1(ProgramInfo::Comments);
}
