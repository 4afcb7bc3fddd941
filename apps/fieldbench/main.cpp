#include "core/GuardedApplication.h"
#include "link/AppContext.h"
#include "mainwindow/FieldbenchStart.h"

#include <QApplication>

int main(int argc, char **argv) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppContext::ProgramName));
    QApplication::setDesktopFileName(QStringLiteral("fieldbench"));
    FieldbenchStart program(app, QApplication::arguments().mid(1));
    if (!program.Start())
        return program.StartEndStatus();
    return program.Run();
}
