#include "link/AppContext.h"
#include "setup/SetupModule.h"
#include "setup/SetupView.h"
#include "setup/cXMLConfiguration.h"

#include <QDir>
#include <QFileInfo>

int SetupModule::LoadDeviceConfigurations() {
    const QString folder = ConfigurationFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw SetupFolderError(76); // path not found
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    int count = 0;
    for (const QString &name : files) {
        // The name only has to end in the three letters; a dot before them is not required.
        if (name.right(3).toLower() == QLatin1String("xml")) {
            cXMLConfiguration configuration(m_ctx, SetupTransfer);
            SetupTransfer.SourcePath = folder + QLatin1Char('/') + name;
            if (configuration.LoadConfiguration() == 0) {
                SetupList.Append(SetupTransfer);
                ++count;
            }
        }
        m_view.SafeDoEvents();
    }
    return count;
}
