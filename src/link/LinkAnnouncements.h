#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

// What the receive chain tells the session: the port form's receive event and the reply handlers' news
// and failures (the arguments first, then the code). Default bodies do nothing, so tests implement only
// what they record.
class LinkAnnouncements {
public:
    virtual ~LinkAnnouncements() = default;

    virtual void LatestDataArgument(const QVariant &) {}
    virtual void LatestDataArgument2(const QVariant &) {}
    virtual void LatestData(int /*code*/) {}
    virtual void LatestError(int /*code*/) {}

    // The receive event hands over here; the intake runs the interpreter.
    virtual void NewCommunicationData() {}

    // The user name that new measurement information starts with.
    virtual QString DefaultUserName() const { return {}; }
    // The session monitor's timer; older firmware needs it off while a data transfer runs.
    virtual void SetTimer1Enabled(bool /*enabled*/) {}
};

// The raw-level labels that the "rv" reply writes; colours as &H00BBGGRR.
class RawLevelView {
public:
    virtual ~RawLevelView() = default;

    enum RawValueLabel : int { RawValueLA = 0, RawValueLC = 1, RawValueLCpeak = 2 };
    virtual void SetRawValueCaption(RawValueLabel, const QString &) {}
    virtual void SetRawValueForeColor(RawValueLabel, qint32 /*colour*/) {}
};
