#include "platform/QtPrompts.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace {
// The dialog stands over the window it was opened from.
QFileDialog *fileDialogOver(QWidget *window, const QString &title, const QString &initialFolder) {
    return new QFileDialog(window ? window->window() : nullptr, title, initialFolder);
}

// Waits for the user's answer: the paths chosen, none after a cancel. Events and timers go on meanwhile,
// but the window it was opened from takes no input: the command that opened the dialog goes on in that
// window once it ends, so the window must not be closed (and deleted) under it. A dialog that goes with its
// window counts as cancelled.
QStringList runDialog(QFileDialog *dialog) {
    const QPointer<QFileDialog> alive(dialog);
    QEventLoop answered;
    QObject::connect(dialog, &QDialog::finished, &answered, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &answered, &QEventLoop::quit);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    answered.exec(QEventLoop::DialogExec);
    if (!alive)
        return {};
    const QStringList chosen = dialog->result() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    delete dialog;
    return chosen;
}
} // namespace

QStringList QtPrompts::NameFilters(const QString &filter) {
    QStringList parts = filter.split(QChar(0));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (description.isEmpty() && pattern.isEmpty())
            continue;
        // Qt reads the patterns from the last parentheses of each name.
        if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
            out << description;
        else
            out << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return out;
}

QString QtPrompts::reachable(const QString &path) const {
    return LinkFolder ? ReachablePath(path, *LinkFolder) : path;
}

QString QtPrompts::userPath(const QString &path) const {
    return LinkFolder ? UserPath(path, *LinkFolder) : path;
}

bool QtPrompts::ShowSaveFileDialog(QWidget *window, const QString &title, QString &fileName,
                                   const QString &initialFolder, const QString &filter) {
    const QString folder = reachable(initialFolder);
    QFileDialog *dialog = fileDialogOver(window, title, folder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(NameFilters(filter));
    if (!fileName.trimmed().isEmpty())
        dialog->selectFile(QFileInfo(fileName).isAbsolute() ? reachable(fileName) : QDir(folder).filePath(fileName));
    const QStringList chosen = runDialog(dialog);
    if (chosen.isEmpty())
        return false;
    fileName = userPath(chosen.constFirst());
    return true;
}

bool QtPrompts::ShowOpenFileDialog(QWidget *window, const QString &title, QString &fileName,
                                   const QString &initialFolder, const QString &filter) {
    QFileDialog *dialog = fileDialogOver(window, title, reachable(initialFolder));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(NameFilters(filter));
    const QStringList chosen = runDialog(dialog);
    if (chosen.isEmpty())
        return false;
    fileName = userPath(chosen.constFirst());
    return true;
}

QString QtPrompts::BrowseForFolder(QWidget *window, const QString &title, const QString &initialFolder) {
    const QString folder = reachable(initialFolder);
    QFileDialog *dialog = fileDialogOver(window, title, folder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // A folder is shown chosen in the one that holds it; one reached through a link is shown from inside, so that
    // the dialog never lists the folder of the links.
    if (folder == initialFolder && QFileInfo(folder).isDir())
        dialog->selectFile(folder);
    const QStringList chosen = runDialog(dialog);
    if (chosen.isEmpty())
        return {};
    return QFileInfo(chosen.constFirst()).isDir() ? userPath(chosen.constFirst()) : QString();
}
