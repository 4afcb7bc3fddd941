#pragma once

#include "link/LinkAnnouncements.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// Records what the receive chain announces and writes to the raw-level labels, in order, one text per
// call: "arg=<value>", "arg2=<value>", "data=<code>", "error=<code>", "new",
// "caption<label>=<text>", "colour<label>=<colour>" (labels 0 LA, 1 LC, 2 LCpeak).
class RecordingLink : public LinkAnnouncements, public RawLevelView {
public:
    QStringList calls;

    void LatestDataArgument(const QVariant &v) override { calls << QStringLiteral("arg=") + v.toString(); }
    void LatestDataArgument2(const QVariant &v) override { calls << QStringLiteral("arg2=") + v.toString(); }
    void LatestData(int code) override { calls << QStringLiteral("data=%1").arg(code); }
    void LatestError(int code) override { calls << QStringLiteral("error=%1").arg(code); }
    void NewCommunicationData() override { calls << QStringLiteral("new"); }
    void SetRawValueCaption(RawValueLabel label, const QString &text) override
    {
        calls << QStringLiteral("caption%1=%2").arg(int(label)).arg(text);
    }
    void SetRawValueForeColor(RawValueLabel label, qint32 colour) override
    {
        calls << QStringLiteral("colour%1=%2").arg(int(label)).arg(colour);
    }
};
