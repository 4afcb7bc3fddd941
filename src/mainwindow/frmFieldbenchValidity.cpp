#include "mainwindow/frmFieldbench.h"

#include "core/WithheldValues.h"
#include "export/ValidInfo.h"
#include "exportui/frmValidityCheck.h"
#include "link/AppContext.h"
#include "link/LinkRecords.h"
#include "platform/FileSystem.h"
#include "session/Shutdown.h"
#include "setup/SetupModule.h"

#include <QCoreApplication>

// TOOLS:FILE:CHECK_VALIDITY: the user picks a sidecar; the check window shows its values at once and
// the result when the export file's digest is done. A window still open from an earlier check is reused.
void frmFieldbench::CheckExportValidity() {
    if (!m_ctx.prompts)
        return;
    ::CheckExportValidity(
        *m_ctx.prompts, this, Setup ? Setup->DefaultExportPath : QString(), [this](const QString &exportFile) {
            if (!m_validityCheck) {
                auto check = [this](const QString &file) {
                    ValidInfo sidecar(m_ctx, m_records.DeviceState);
                    sidecar.Preset = WithheldText(m_ctx.Registry().store(), Withheld::ValidInfoDigestPreset);
                    sidecar.EventPump = [] { QCoreApplication::processEvents(); };
                    // Shown as the user chose it, read where the file functions reach it.
                    return sidecar.CheckValidInfoFile(ReachablePath(file, m_ctx.TempFolder));
                };
                m_validityCheck = new frmValidityCheck(check, this);
            }
            m_validityCheck->setFileName(exportFile);
            m_validityCheck->show();
            m_validityCheck->ValidateFile();
        });
}
