#include "app/RealApplicationTest.h"

#include "app/DesktopScenarios.h"
#include "support/TimeScale.h"

#include <QProcess>

#include <sys/stat.h>

namespace vesper::test {

void RealApplicationTest::SetUp()
{
    if (const std::optional<QString> missing = VirtualDesktop::missingTool())
        GTEST_SKIP() << missing->toStdString() << " is not installed";
    ASSERT_EQ(::mkdir(QFile::encodeName(m_home.path() + QStringLiteral("/run")).constData(), 0700), 0);
    ASSERT_TRUE(m_desktop.start()) << "waited " << scaledSeconds(10)
                                   << " s for Xvfb on a free display of :90 to :99 and openbox on it: none came up";
}

QProcessEnvironment RealApplicationTest::applicationEnvironment() const
{
    QProcessEnvironment environment = m_desktop.environment();
    insertHomeFolders(environment, m_home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QProcess* RealApplicationTest::startApplication(const QStringList& arguments)
{
    return m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), arguments, applicationEnvironment());
}

QByteArray RealApplicationTest::visibleApplicationWindows()
{
    QProcess search;
    search.setProcessEnvironment(m_desktop.environment());
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Vesperan$")});
    search.waitForFinished(scaledMilliseconds(10000));
    return search.readAllStandardOutput().trimmed();
}

QString RealApplicationTest::instanceSocketPath() const
{
    return m_home.path() + QStringLiteral("/run/vesperan/instance.sock");
}

QString RealApplicationTest::usageDatabasePath() const
{
    return test::usageDatabasePath(m_home.path());
}

} // namespace vesper::test
