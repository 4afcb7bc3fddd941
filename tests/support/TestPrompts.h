#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QString>
#include <deque>

// Records every question and answers from a queue (OK/Yes... as queued; vbOK when the queue is empty).
class TestPrompts : public Prompts {
public:
    struct Question {
        QString prompt;
        int buttons;
        QString title;
    };
    QList<Question> asked;
    std::deque<int> answers;

    int MsgBox(const QString &prompt, int buttons, const QString &title) override
    {
        asked.append({prompt, buttons, title});
        if (answers.empty())
            return vbOK;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};
