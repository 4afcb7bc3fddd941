#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// An export failure's message: its first line as before, then the file and the reason ("<file>: <reason>").
inline testing::AssertionResult ToldFailure(const QStringList &messages, const QString &head, const QString &file) {
    const QString expected = QStringLiteral("message=") + head + QStringLiteral("\n") + file + QStringLiteral(": ");
    if (messages.size() != 1)
        return testing::AssertionFailure() << "messages: " << messages.join(u'|').toStdString();
    const QString &told = messages.first();
    if (!told.startsWith(expected) || told.size() <= expected.size() || told.indexOf(u'\n', expected.size()) >= 0)
        return testing::AssertionFailure() << "told \"" << told.toStdString() << "\", expected \""
                                           << expected.toStdString() << "<reason>\"";
    return testing::AssertionSuccess();
}
