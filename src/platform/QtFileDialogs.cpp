#include "platform/QtPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace {
// Runs the dialog modal to a hidden owner only.
bool runDialog(QFileDialog &dialog) {
    dialog.setWindowModality(Qt::WindowModal);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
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

bool QtPrompts::ShowSaveFileDialog(const QString &title, QString &fileName, const QString &initialFolder,
                                   const QString &filter) {
    QWidget owner;
    QFileDialog dialog(&owner, title, initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters(filter));
    if (!fileName.trimmed().isEmpty())
        dialog.selectFile(QFileInfo(fileName).isAbsolute() ? fileName : QDir(initialFolder).filePath(fileName));
    if (!runDialog(dialog))
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

bool QtPrompts::ShowOpenFileDialog(const QString &title, QString &fileName, const QString &initialFolder,
                                   const QString &filter) {
    QWidget owner;
    QFileDialog dialog(&owner, title, initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters(filter));
    if (!runDialog(dialog))
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

QString QtPrompts::BrowseForFolder(const QString &title, const QString &initialFolder) {
    QWidget owner;
    QFileDialog dialog(&owner, title, initialFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (QFileInfo(initialFolder).isDir())
        dialog.selectFile(initialFolder);
    if (!runDialog(dialog))
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    return QFileInfo(chosen).isDir() ? chosen : QString();
}
