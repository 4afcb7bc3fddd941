#include "core/GuardedApplication.h"
#include "core/Log.h"
#include "core/WithheldValues.h"
#include "platform/Folders.h"
#include "platform/PortTable.h"
#include "platform/QtPrompts.h"
#include "platform/QtSerialPort.h"
#include "platform/SysfsFtdiDriver.h"
#include "platform/TerminationSignals.h"
#include "updater/FlashdockContext.h"
#include "updater/FlashdockPort.h"
#include "updater/FlashdockSteps.h"
#include "updater/UpdaterStartup.h"
#include "updater/frmProgramKerno.h"

#include <QApplication>
#include <QProcessEnvironment>
#include <cstdio>

int main(int argc, char **argv) {
    // A logout or a kill waits from here until the program can end in order (the display's connection can take a
    // while, and a message box may open before the event loop runs).
    TerminationSignals::Hold();
    Folders::SettleTempEnvironment();
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(FlashdockContext::ProgramName));
    QApplication::setDesktopFileName(QStringLiteral("flashdock"));

    FlashdockContext ctx;
    const GuardedApplication::LogScope escapedToLog(app, [&ctx](const QString &line) { ctx.WriteLog(line); });
    ctx.ProgramFolder = QCoreApplication::applicationDirPath();
    if (QString why; !UpdaterStartup::Prepare(ctx, QApplication::arguments().mid(1),
                                              QProcessEnvironment::systemEnvironment().toStringList(), &why)) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        return 1;
    }
    QtPrompts prompts;
    ctx.prompts = &prompts;
    RegistryStore &store = ctx.Registry().store();
    const WithheldLog logMalformed = [&ctx](const QString &line) { ctx.WriteLog(LogTime() + line); };
    ctx.Constants = UpdaterConstants::Read(store, logMalformed);
    ctx.MakerVendorId = MakerVendorId(store, logMalformed);
    PortTable ports(store);
    ports.setSaveFailedNotice(
        [&ctx] { ctx.ReportPortTableNotSaved(QString::fromLatin1(FlashdockContext::ProgramName)); });
    SysfsFtdiDriver ftdi(store, ports);
    ftdi.setSaveFailedNotice(
        [&ctx] { ctx.ReportPortNamesNotSaved(QString::fromLatin1(FlashdockContext::ProgramName)); });
    QtSerialPort serial(ports);
    FlashdockPort port(serial, ctx);
    FlashdockSteps steps(ctx, ftdi, port);

    frmProgramKerno window(ctx, prompts, steps);
    steps.Attach(window.Sequencer(), window, window, window);
    window.UnloadPortForm = [&port] { port.CloseCOMPort(); };
    // A logout or a kill takes Exit's path, an open message box closed first: the device is restarted
    // when its bootloader runs. Caught from before the start is logged, so a signal right after it still
    // ends in order.
    TerminationSignals endOfSession([&window](int) { window.EndSession(); });
    // The shutdown job's unload of the window ends the program.
    QObject::connect(&window, &frmProgramKerno::Unloaded, &app, &QApplication::quit, Qt::QueuedConnection);
    // As Fieldbench does: a settings file that was set aside when it was read is named once the window shows.
    // A logout while that message is open queues the shutdown job, which runs once the event loop does.
    window.Start();
    port.InitForm();
    return QApplication::exec();
}
