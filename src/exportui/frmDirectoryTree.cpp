/*
 * Puts the state of a DirectoryChooser on screen and passes the user's input back to it. A pick in
 * either list changes Chooser first, then ShowChooser rebuilds both lists from it, so Chooser and
 * not the widgets holds the choice. Sizes go through twips, the unit in which Arrange lays out the
 * window. Closing and destruction both end in unload, which gives the parent window back once.
 */
#include "exportui/frmDirectoryTree.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

frmDirectoryTree::frmDirectoryTree(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Directory"));
    setAttribute(Qt::WA_DeleteOnClose);
    Drive1 = new QComboBox(this);
    Dir1 = new QListWidget(this);
    picDisabledDirectory = new QWidget(this);
    picDisabledDirectory->setAutoFillBackground(true);
    picDisabledDirectory->setBackgroundRole(QPalette::Window);
    picDisabledDirectory->hide();
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);

    connect(Drive1, &QComboBox::activated, this, [this](int index) {
        Chooser.DriveChange(index);
        ShowChooser();
    });
    connect(Dir1, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // ShowChooser clears Dir1 and so deletes item: its path has to be taken first, and item
        // must not be used afterwards.
        Chooser.SetFolderPath(item->data(Qt::UserRole).toString());
        ShowChooser();
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        // Has to come before close(), whose closeEvent tells the host that the window is done; the
        // host may read SelectedPath right then.
        Chooser.OK();
        close();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    resize(twips(2790), twips(3960));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->availableGeometry();
        move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
    }
    Chooser.DriveChange(0);
    ShowChooser();
}

frmDirectoryTree::~frmDirectoryTree() {
    unload();
}

// At 96 dpi a pixel is 15 twips, so 2790 becomes 186. Adding 0.5 rounds to the nearest pixel for
// values from zero up.
int frmDirectoryTree::twips(int value) const {
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInch() : 96.0;
    return int(value * dpi / 1440.0 + 0.5);
}

int frmDirectoryTree::toTwips(int pixels) const {
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInch() : 96.0;
    return int(pixels * 1440.0 / dpi + 0.5);
}

void frmDirectoryTree::setSelectedPath(const QString &path) {
    Chooser.SetSelectedPath(path);
    ShowChooser();
}

void frmDirectoryTree::ShowChooser() {
    {
        const QSignalBlocker block(Drive1);
        Drive1->clear();
        Drive1->addItems(Chooser.Drives);
        Drive1->setCurrentIndex(Chooser.DriveIndex);
    }
    Dir1->clear();
    // The path's folders from the volume down, then the folders in it.
    const QString path = Chooser.FolderPath;
    if (!path.isEmpty()) {
        QStringList chain;
        // For "/data/exports" the walk up yields "/", "/data" and "/data/exports". Each is
        // indented by its index, and the subfolders below by the chain's length, here three
        // blanks.
        for (QString p = path; !p.isEmpty(); p = p == QLatin1String("/") ? QString() : QFileInfo(p).path())
            chain.prepend(p);
        for (int i = 0; i < chain.size(); ++i) {
            auto *item = new QListWidgetItem(
                QString(i, QLatin1Char(' ')) + (i == 0 ? chain[i] : QFileInfo(chain[i]).fileName()), Dir1);
            item->setData(Qt::UserRole, chain[i]);
            if (chain[i] == path)
                Dir1->setCurrentItem(item);
        }
        const QDir dir(path);
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            auto *item = new QListWidgetItem(QString(chain.size(), QLatin1Char(' ')) + name, Dir1);
            item->setData(Qt::UserRole, dir.filePath(name));
        }
    }
    picDisabledDirectory->setVisible(Chooser.CoverVisible);
    // The cover shares the folder list's rectangle, so it has to lie on top to hide it.
    picDisabledDirectory->raise();
    cmdOK->setEnabled(Chooser.OKEnabled);
}

void frmDirectoryTree::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    // The resize() below can bring a nested resize event, which would lay out the window again
    // from inside this one.
    if (m_resizing)
        return;
    m_resizing = true;
    const DirectoryChooser::Layout l = DirectoryChooser::Arrange(toTwips(width()), toTwips(height()));
    const auto px = [this](const QRect &r) {
        return QRect(twips(r.x()), twips(r.y()), twips(r.width()), twips(r.height()));
    };
    Drive1->setGeometry(px(l.Drive));
    Dir1->setGeometry(px(l.Folders));
    picDisabledDirectory->setGeometry(px(l.Folders));
    cmdOK->setGeometry(px(l.OK));
    cmdCancel->setGeometry(px(l.Cancel));
    // Pixels turned into twips and back may be off by one; without this tolerance rounding alone
    // could cause another resize.
    if (qAbs(twips(l.Width) - width()) > 1 || qAbs(twips(l.Height) - height()) > 1)
        resize(twips(l.Width), twips(l.Height));
    m_resizing = false;
}

void frmDirectoryTree::closeEvent(QCloseEvent *event) {
    unload();
    event->accept();
}

// Runs from closeEvent and again from the destructor; the flag keeps the host from being told
// twice. A parent form destroyed earlier leaves the QPointer null, and one that is no
// ChildProcessHost is only enabled.
void frmDirectoryTree::unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (QWidget *parent = m_parentForm.data()) {
        parent->setEnabled(true);
        if (auto *host = dynamic_cast<ChildProcessHost *>(parent))
            host->ChildProcessDone();
    }
    m_parentForm = nullptr;
}
