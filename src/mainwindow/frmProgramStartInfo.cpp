/*
 * Shows the start-up window with the logo and the texts that StartInfo loads, until time, a key or
 * a click ends it. The constructor builds the labels, loads m_info, shrinks the product name to
 * its room and starts Timer1. Each timeout asks m_info whether the time is up. The ways out all
 * call close(), so closeEvent is the one place that stops the timer and tells m_info.
 */
#include "mainwindow/frmProgramStartInfo.h"

#include "mainwindow/frmFieldbenchPictures.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel *textLabel(QWidget *parent, double points, bool bold) {
    auto *label = new QLabel(parent);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

frmProgramStartInfo::frmProgramStartInfo(AppContext &ctx)
    : QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint), m_info(ctx) {
    Frame1 = new QFrame(this);
    Frame1->setFrameShape(QFrame::Box);
    imgLogo = new QLabel(Frame1);
    imgLogo->setFixedSize(110, 220);
    imgLogo->setPixmap(FieldbenchPictures::TallLogo(110, 220));
    // A click on it reaches the frame; not disabled, which would grey the picture.
    imgLogo->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblCompanyProduct = textLabel(Frame1, 9.75, false);
    lblProductName = textLabel(Frame1, 18, true);
    lblVersion = textLabel(Frame1, 12, true);
    lblPlatform = textLabel(Frame1, 9.75, false);
    lblPlatform->setWordWrap(true);

    auto *texts = new QVBoxLayout;
    texts->addWidget(lblCompanyProduct);
    texts->addStretch();
    texts->addWidget(lblProductName);
    texts->addWidget(lblVersion);
    texts->addWidget(lblPlatform);
    texts->addStretch();
    auto *inner = new QHBoxLayout(Frame1);
    inner->addWidget(imgLogo);
    inner->addLayout(texts, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Frame1);

    m_info.Load();
    lblCompanyProduct->setText(m_info.CompanyProduct);
    lblProductName->setText(m_info.ProductName);
    // A title too wide for its room gets a smaller font.
    const double room = ProductNameRoomTwips * logicalDpiX() / 1440.0;
    QFont font = lblProductName->font();
    // An inch has 1440 twips, so the 3435 twips of room are 229 pixels at 96 dpi. The size falls
    // from 18 points by 1 each round, and the second condition ends the loop at 1 point even if
    // the text is still too wide.
    while (QFontMetrics(font).horizontalAdvance(m_info.ProductName) > room && font.pointSizeF() > 1.0) {
        font.setPointSizeF(font.pointSizeF() - 1.0);
        lblProductName->setFont(font);
    }
    lblPlatform->setText(m_info.Platform);
    lblVersion->setText(m_info.Version);
    // Fixed before the move, which takes half of this size from the screen's centre.
    setFixedSize(420, 260);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    Timer1 = new QTimer(this);
    Timer1->setInterval(StartInfo::TickMilliseconds);
    connect(Timer1, &QTimer::timeout, this, &frmProgramStartInfo::Timer1_Timer);
    Timer1->start();
}

void frmProgramStartInfo::Timer1_Timer() {
    if (m_info.Tick())
        close();
}

// Keys such as Shift or the arrows carry no text and leave the window open.
void frmProgramStartInfo::keyPressEvent(QKeyEvent *event) {
    if (!event->text().isEmpty())
        close();
    else
        QWidget::keyPressEvent(event);
}

void frmProgramStartInfo::mousePressEvent(QMouseEvent *) {
    close();
}

void frmProgramStartInfo::closeEvent(QCloseEvent *event) {
    // Closing does not delete the object, so a running timer would go on calling Tick() for a
    // closed window.
    Timer1->stop();
    m_info.Close();
    event->accept();
}
