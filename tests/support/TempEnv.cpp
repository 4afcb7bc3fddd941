#include "support/TempEnv.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>

TempEnv::TempEnv()
{
    m_dir.setAutoRemove(false); // removed by the names' bytes, whatever a test made in it
    const QByteArray base = m_dir.path().toUtf8();
    for (const char *sub : {"config", "data", "runtime", "tmp", "docs"})
        QDir().mkpath(m_dir.path() + QLatin1Char('/') + QLatin1String(sub));
    // A runtime folder that others may enter is refused by Qt, which then makes one of its own in TMPDIR.
    QFile::setPermissions(m_dir.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("XDG_CONFIG_HOME", base + "/config");
    set("XDG_DATA_HOME", base + "/data");
    set("XDG_RUNTIME_DIR", base + "/runtime");
    set("XDG_DOCUMENTS_DIR", base + "/docs");
    set("TMPDIR", base + "/tmp");
    unset("LOGFILES");
}

TempEnv::~TempEnv()
{
    for (const auto &[name, old] : m_saved) {
        if (old.first)
            qputenv(name.constData(), old.second);
        else
            qunsetenv(name.constData());
    }
    if (m_dir.isValid())
        RemoveTreeByBytes(QFile::encodeName(m_dir.path()));
}

void TempEnv::set(const char *name, const QByteArray &value)
{
    if (!m_saved.count(name))
        m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    qputenv(name, value);
}

void TempEnv::unset(const char *name)
{
    if (!m_saved.count(name))
        m_saved[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    qunsetenv(name);
}
