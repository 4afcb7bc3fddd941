#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

// Records every question and answers from a queue (OK/Yes... as queued; vbOK when the queue is empty).
// File and folder dialogs answer from their own queue: a path is the user's choice, nullopt (or an
// empty queue) a cancel.
class TestPrompts : public Prompts {
public:
    struct Question {
        QString prompt;
        int buttons;
        QString title;
    };
    struct Dialog {
        QString kind; // "save", "open", "folder"
        QString title;
        QString fileName; // the name passed in
        QString initialFolder;
        QString filter;
        QWidget *window = nullptr; // the window it was opened from
    };
    QList<Question> asked;
    std::deque<int> answers;
    QList<Dialog> dialogs;
    std::deque<std::optional<QString>> dialogAnswers;
    // Runs while a message is up, as the events a real message box's loop runs (a timer, a signal).
    std::function<void(const Question &)> whileAsked;

    int MsgBox(const QString &prompt, int buttons, const QString &title) override
    {
        asked.append({prompt, buttons, title});
        if (whileAsked)
            whileAsked(asked.last());
        if (answers.empty())
            return vbOK;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }

    bool ShowSaveFileDialog(QWidget *window, const QString &title, QString &fileName, const QString &initialFolder,
                            const QString &filter) override
    {
        return fileDialog(window, "save", title, fileName, initialFolder, filter);
    }
    bool ShowOpenFileDialog(QWidget *window, const QString &title, QString &fileName, const QString &initialFolder,
                            const QString &filter) override
    {
        return fileDialog(window, "open", title, fileName, initialFolder, filter);
    }
    QString BrowseForFolder(QWidget *window, const QString &title, const QString &initialFolder) override
    {
        dialogs.append({QStringLiteral("folder"), title, QString(), initialFolder, QString(), window});
        return nextDialogAnswer().value_or(QString());
    }

private:
    std::optional<QString> nextDialogAnswer()
    {
        if (dialogAnswers.empty())
            return std::nullopt;
        auto a = dialogAnswers.front();
        dialogAnswers.pop_front();
        return a;
    }
    bool fileDialog(QWidget *window, const char *kind, const QString &title, QString &fileName,
                    const QString &initialFolder, const QString &filter)
    {
        dialogs.append({QString::fromLatin1(kind), title, fileName, initialFolder, filter, window});
        const auto a = nextDialogAnswer();
        if (!a)
            return false;
        fileName = *a;
        return true;
    }
};
