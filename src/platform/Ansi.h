#pragma once

#include <QByteArray>
#include <QString>

// The Windows-1252 code page that files written "in the system's code page" use.
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);
