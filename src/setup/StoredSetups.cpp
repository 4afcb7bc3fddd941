/*
 * Loads the setups stored in the configuration folder into SetupList, one cXMLConfiguration per
 * matching file, and returns how many loaded.
 */
#include "link/AppContext.h"
#include "setup/SetupModule.h"
#include "setup/SetupView.h"
#include "setup/cXMLConfiguration.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>

int SetupModule::LoadDeviceConfigurations() {
    const QString folder = ConfigurationFolder();
    if (folder.isEmpty())
        throw SetupFolderError(76, QStringLiteral("no folder is set"));
    if (struct stat st{}; ::stat(QFile::encodeName(folder).constData(), &st) != 0) // path not found
        throw SetupFolderError(76, DefaultConfigurationPath + QStringLiteral(": ") + qt_error_string(errno));
    else if (!S_ISDIR(st.st_mode))
        throw SetupFolderError(76, DefaultConfigurationPath + QStringLiteral(" is not a folder"));
    // The names are read before the loop, so files that come or go during SafeDoEvents do not
    // change this list.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    int count = 0;
    for (const QString &name : files) {
        // The name only has to end in the three letters; a dot before them is not required.
        if (name.right(3).toLower() == QLatin1String("xml")) {
            cXMLConfiguration configuration(m_ctx, SetupTransfer);
            // configuration holds a reference to SetupTransfer, so a path set after its
            // construction is still the one LoadConfiguration opens.
            SetupTransfer.SourcePath = folder + QLatin1Char('/') + name;
            if (configuration.LoadConfiguration() == 0) {
                // A failed load is neither appended nor counted, and the loop goes on with the
                // next file.
                SetupList.Append(SetupTransfer);
                ++count;
            }
        }
        m_view.SafeDoEvents();
    }
    return count;
}
