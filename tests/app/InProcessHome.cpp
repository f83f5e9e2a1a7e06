/*
 * Rewrites the process environment in the constructor body, after the SavedVariable members that
 * restore it are built.
 */
#include "app/InProcessHome.h"

#include "app/DesktopScenarios.h"

#include <QFile>

#include <sys/stat.h>

namespace vesper::test {

InProcessHome::InProcessHome()
{
    qunsetenv("DISPLAY");
    // XDG requires owner-only access, hence 0700.
    const QString runtimeFolder = m_home.path() + QStringLiteral("/run");
    ::mkdir(QFile::encodeName(runtimeFolder).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder));
    const QString tools = writeAgreeingSystemctl(m_home.path());
    m_hasAgreeingSystemctl = !tools.isEmpty();
    // With an empty folder, PATH would start with ':', which means the current directory.
    if (m_hasAgreeingSystemctl)
        qputenv("PATH", QFile::encodeName(tools) + ':' + qgetenv("PATH"));
}

} // namespace vesper::test
