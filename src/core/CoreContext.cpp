#include "core/CoreContext.h"

#include "core/Log.h"
#include "platform/Prompts.h"

#include <QDir>
#include <QTimer>
#include <utility>

cRegistry &CoreContext::Registry() {
    if (!registryStore)
        registryStore = std::make_unique<RegistryStore>();
    if (!registry) {
        registry = std::make_unique<cRegistry>(*registryStore);
        // The save that makes the copy may come from any holder of the store (the closing, Flashdock's port
        // table): it is logged when it is made, not at the next use of the settings.
        registryStore->setKeptCopyNotice([this](const QString &) { LogKeptCopy(); });
        // The writer's caller reports the failure by its error number; the reason is said here.
        registryStore->setSaveRefusedNotice([this](const QString &why) {
            WriteLog(LogTime() +
                     QStringLiteral(": cRegistry.Error: registry file %1 not saved: %2 - the file stays as it was")
                         .arg(registryStore->filePath(), why));
        });
    }
    // A registry file that could not be read was moved aside by the store; say where it went.
    const QString aside = registryStore->movedAsidePath();
    if (!aside.isEmpty() && aside != m_loggedMovedAside) {
        m_loggedMovedAside = aside;
        WriteLog(LogTime() + QStringLiteral(": cRegistry.Error: registry file could not be read - moved to ") + aside);
    }
    // No file at all at its path (a pipe, a device): left as it is, and nothing is saved.
    const QString notAFile = registryStore->notAFileReason();
    if (!notAFile.isEmpty() && notAFile != m_loggedNotAFile)
        WriteLog(LogTime() + QStringLiteral(": cRegistry.Error: registry file cannot be used: ") + notAFile +
                 QStringLiteral(" - left as it is, settings are not saved"));
    m_loggedNotAFile = notAFile;
    // Lines it left out of a read, each with its text, and the copy of the file that keeps them.
    if (registryStore->droppedLinesReads() != m_loggedDroppedReads) {
        m_loggedDroppedReads = registryStore->droppedLinesReads();
        for (const RegistryStore::DroppedLine &line : registryStore->droppedLines()) {
            // Junk may hold anything: the log line stays one short line of text.
            QString text = line.text.left(200);
            for (QChar &c : text)
                if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                    c = QLatin1Char('?');
            WriteLog(LogTime() +
                     QStringLiteral(": cRegistry.Error: registry file %1 line %2 could not be read - left out: ")
                         .arg(registryStore->filePath())
                         .arg(line.number) +
                     text);
        }
    }
    LogKeptCopy(); // made before there was a log folder
    return *registry;
}

void CoreContext::LogKeptCopy() {
    const QString copy = registryStore ? registryStore->keptCopyPath() : QString();
    if (copy.isEmpty() || copy == m_loggedKeptCopy || LogFolder.isEmpty())
        return;
    m_loggedKeptCopy = copy;
    WriteLog(LogTime() + QStringLiteral(": cRegistry.Error: registry file with lines left out kept as ") + copy);
}

void CoreContext::ReleaseRegistry() {
    registry.reset();
}

void CoreContext::ReportSettingsNotSaved(const QString &title) {
    if (m_settingsNotSavedShown || !prompts)
        return;
    m_settingsNotSavedShown = true;
    const QString file = registryStore ? registryStore->filePath() : RegistryStore::defaultFilePath();
    prompts->MsgBox(QStringLiteral("The settings cannot be saved to \"%1\"! The program goes on with the "
                                   "current settings, which are lost when it ends.")
                        .arg(file),
                    Prompts::vbOKOnly, title);
}

void CoreContext::ReportPortTableNotSaved(const QString &title) {
    WriteLog(LogTime() + QStringLiteral(": PortTable.refreshUsb.Error: ") + QString::number(cRegistry::ErrWriteFailed));
    ReportSettingsNotSaved(title);
}

void CoreContext::ReportSettingsSetAside(const QString &title) {
    if (m_settingsSetAsideShown || !prompts)
        return;
    Registry(); // the file is read at the registry's first use
    if (const QString notAFile = registryStore->notAFileReason(); !notAFile.isEmpty()) {
        m_settingsSetAsideShown = true;
        m_settingsNotSavedShown = true; // said here already
        prompts->MsgBox(QStringLiteral("The settings file cannot be used: %1! It is left as it is; the program "
                                       "starts with default settings and cannot save them.")
                            .arg(notAFile),
                        Prompts::vbOKOnly, title);
        return;
    }
    const QString aside = registryStore->movedAsidePath();
    if (aside.isEmpty())
        return;
    m_settingsSetAsideShown = true;
    prompts->MsgBox(QStringLiteral("The settings file \"%1\" could not be read and was set aside as \"%2\"! The "
                                   "program starts with default settings.")
                        .arg(registryStore->filePath(), aside),
                    Prompts::vbOKOnly, title);
}

void CoreContext::WriteLog(const QString &text) const {
    // Before the start routine has chosen the folder there is nowhere to write (never the root folder).
    if (LogFolder.isEmpty())
        return;
    const QString file = LogFolder + u'/' + LogFileName;
    // A relative folder (LOGFILES=logs) would put the log wherever the program was started.
    if (!QDir::isAbsolutePath(LogFolder))
        ReportWriteFailed(QStringLiteral("CoreContext.WriteLog"), file,
                          QStringLiteral("the log folder \"%1\" is not an absolute folder").arg(LogFolder));
    else if (QString error; !AppendLine(file, text, &error))
        ReportWriteFailed(QStringLiteral("CoreContext.WriteLog"), file, error);
}

void CoreContext::ReportWriteFailed(const QString &where, const QString &file, const QString &error) const {
    reportWriteFailed(where + QStringLiteral(".Error: ") + error, file, error);
}

void CoreContext::ReportWriteFailed(const QString &where, int number, const QString &file, const QString &error) const {
    reportWriteFailed(where + QStringLiteral(".Error: ") + QString::number(number), file, error);
}

void CoreContext::reportWriteFailed(const QString &logLine, const QString &file, const QString &error) const {
    // Marked first: the log line below may fail in turn.
    if (!m_writeFailuresLogged.contains(file)) {
        m_writeFailuresLogged.insert(file);
        WriteLog(LogTime() + QStringLiteral(": ") + UserPath(logLine));
    }
    if (!prompts || ApplicationState != 0 || m_writeFailuresShown.contains(file))
        return;
    m_writeFailuresShown.insert(file);
    const QString cause = error.startsWith(file + QStringLiteral(": ")) ? error.mid(file.size() + 2) : error;
    TellUser(QStringLiteral("The file \"%1\" cannot be written: %2! The program goes on without it.")
                 .arg(UserPath(file), UserPath(cause)));
}

void CoreContext::TellUser(const QString &text) const {
    m_waitingMessages.append(text);
    if (!std::exchange(m_messagesQueued, true))
        QTimer::singleShot(0, m_messageGuard.get(), [this] { showWaitingMessages(); });
}

void CoreContext::showWaitingMessages() const {
    while (!m_waitingMessages.isEmpty()) {
        const QString text = m_waitingMessages.takeFirst();
        // Not once the program ends: the message would hold the end.
        if (prompts && ApplicationState == 0)
            prompts->MsgBox(text, Prompts::vbOKOnly, ProgramTitle);
    }
    m_messagesQueued = false;
}

void CoreContext::ReportPortNamesNotSaved(const QString &title) {
    if (!std::exchange(m_portNamesNotSavedLogged, true))
        WriteLog(LogTime() + QStringLiteral(": SysfsFtdiDriver.registerAttached.Error: ") +
                 QString::number(cRegistry::ErrWriteFailed));
    ReportSettingsNotSaved(title);
}
