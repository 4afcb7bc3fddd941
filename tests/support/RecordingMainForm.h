#pragma once

#include "link/MainForm.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// Records every call of the main window's interface in order, one text per call:
// "arg=<value>", "arg2=<value>", "data=<code>", "error=<code>", "new".
class RecordingMainForm : public MainForm {
public:
    QStringList calls;

    void LatestDataArgument(const QVariant &v) override { calls << QStringLiteral("arg=") + v.toString(); }
    void LatestDataArgument2(const QVariant &v) override { calls << QStringLiteral("arg2=") + v.toString(); }
    void LatestData(int code) override { calls << QStringLiteral("data=%1").arg(code); }
    void LatestError(int code) override { calls << QStringLiteral("error=%1").arg(code); }
    void NewCommunicationData() override { calls << QStringLiteral("new"); }
};
