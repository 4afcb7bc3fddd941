#include "core/GuardedApplication.h"
#include "link/AppContext.h"
#include "mainwindow/FieldbenchStart.h"
#include "platform/Folders.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

int main(int argc, char **argv) {
    // A logout or a kill waits from here until the program can end in order (the display's connection can take a
    // while, and a message box may open before the event loop runs).
    TerminationSignals::Hold();
    Folders::SettleTempEnvironment();
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppContext::ProgramName));
    QApplication::setDesktopFileName(QStringLiteral("fieldbench"));
    FieldbenchStart program(app, QApplication::arguments().mid(1));
    if (!program.Start())
        return program.StartEndStatus();
    return program.Run();
}
