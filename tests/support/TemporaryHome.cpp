#include "support/TemporaryHome.h"

#include <QSettings>
#include <QStandardPaths>

namespace vesper::test {

namespace {
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};

/// QSettings keeps the user's configuration folder it found first for the whole process, whatever the environment
/// says later: it is told the folder that the environment now names.
void pointSettingsAtTheConfigurationFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}
} // namespace

TemporaryHome::TemporaryHome()
{
    for (const char* name : kVariables)
        m_saved.append({name, qgetenv(name)});
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_STATE_HOME", (m_dir.path() + QStringLiteral("/.local/state")).toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    pointSettingsAtTheConfigurationFolder();
}

TemporaryHome::~TemporaryHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    pointSettingsAtTheConfigurationFolder();
}

} // namespace vesper::test
