#pragma once

#include "platform/QtPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

// The program's real file and folder dialogs; message boxes are only recorded and answered with OK.
class RealFileDialogs : public QtPrompts {
public:
    QStringList asked;
    int MsgBox(const QString &prompt, int, const QString &) override {
        asked << prompt;
        return vbOK;
    }
};

// Waits, while a command runs, for the file dialog it opens; notes where the dialog stands and
// cancels it.
class FileDialogWatch {
public:
    bool seen = false;
    QString title;
    QPointer<QWidget> parent; // the window the dialog belongs to
    QRect frame;              // its place on the screen
    QString directory;        // the folder it shows

    // choose: a name in the folder the dialog shows ("." the folder itself), chosen there with OK; none: the
    // dialog is cancelled.
    explicit FileDialogWatch(const QString &choose = QString()) {
        QObject::connect(&m_poll, &QTimer::timeout, [this, choose] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(top);
                if (!dialog || !dialog->isVisible())
                    continue;
                seen = true;
                title = dialog->windowTitle();
                parent = dialog->parentWidget();
                frame = dialog->frameGeometry();
                directory = dialog->directory().absolutePath();
                m_poll.stop();
                if (choose.isEmpty()) {
                    dialog->reject();
                } else {
                    dialog->selectFile(QDir::cleanPath(dialog->directory().absoluteFilePath(choose)));
                    static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own checks the chosen name
                }
                return;
            }
        });
        m_poll.start(5);
    }

private:
    QTimer m_poll;
};

// While a command's file dialog is open, clicks button through the window system, as a user's click beside
// the dialog arrives (a click sent to the widget itself would pass by the dialog's modality), then cancels
// the dialog.
class ClickBesideFileDialog {
public:
    bool seen = false;

    explicit ClickBesideFileDialog(QWidget *button) : m_button(button) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QFileDialog *>(top);
                if (!dialog || !dialog->isVisible())
                    continue;
                if (!seen && m_button) {
                    seen = true;
                    QWidget *window = m_button->window();
                    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                                      m_button->mapTo(window, m_button->rect().center()));
                    return;
                }
                m_poll.stop();
                dialog->reject();
                return;
            }
        });
        m_poll.start(5);
    }

private:
    QPointer<QWidget> m_button;
    QTimer m_poll;
};
