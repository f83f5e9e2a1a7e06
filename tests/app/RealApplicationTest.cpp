/*
 * Runs the built executable on a virtual desktop, with a temporary home and runtime folder, so
 * that tests can watch it from outside. SetUp prepares the folder and the desktop that the other
 * methods build on. applicationEnvironment gathers the variables that tie a process to both, and
 * the accessible variant adds a private session bus for the Python readers. The socket path and
 * the runtime variable name the same folder under the home, so they must change together.
 */
#include "app/RealApplicationTest.h"

#include "app/DesktopScenarios.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/TimeScale.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

namespace vesper::test {

namespace {

constexpr const char* kAccessibilityBusLauncher = "/usr/libexec/at-spi-bus-launcher";

/// A Python string literal of this text, whatever it holds.
QString pythonText(const QString& text)
{
    QString literal = QStringLiteral("'");
    for (const QChar c : text) {
        // A bare quote would end the literal early and a bare backslash would start an escape, so
        // a'b becomes 'a\'b'.
        if (c == u'\\' || c == u'\'')
            literal += u'\\';
        literal += c;
    }
    return literal + u'\'';
}

} // namespace

void RealApplicationTest::SetUp()
{
    // Skipping returns from SetUp, so neither the folder nor the desktop is made and the test body
    // does not run.
    if (const std::optional<QString> missing = VirtualDesktop::missingTool())
        GTEST_SKIP() << missing->toStdString() << " is not installed";
    // The mode gives access to the owner alone, as the XDG rules ask of a runtime folder. An
    // existing folder fails the assertion too.
    ASSERT_EQ(::mkdir(QFile::encodeName(m_home.path() + QStringLiteral("/run")).constData(), 0700), 0);
    ASSERT_TRUE(m_desktop.start()) << "waited " << scaledSeconds(10)
                                   << " s for Xvfb on a free display (:90 to :99, or VESPER_TEST_DISPLAYS) and "
                                   << windowManagerName(m_desktop.windowManager()) << " on it: none came up";
}

QProcessEnvironment RealApplicationTest::applicationEnvironment() const
{
    QProcessEnvironment environment = m_desktop.environment();
    insertHomeFolders(environment, m_home.path());
    // Inserting replaces what the desktop's environment held, so the application cannot reach the
    // user's own runtime folder.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
    // The virtual display is an X server, so Qt is kept from choosing another platform such as
    // Wayland.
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
    // The search must run against the test's display, or it would look at the user's windows.
    search.setProcessEnvironment(m_desktop.environment());
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Vesperan$")});
    // The result is not checked: a search that fails or runs out of time without output reads as
    // no window, so callers poll.
    search.waitForFinished(scaledMilliseconds(10000));
    return search.readAllStandardOutput().trimmed();
}

QString RealApplicationTest::instanceSocketPath() const
{
    return m_home.path() + QStringLiteral("/run/vesperan/instance.sock");
}

QString RealApplicationTest::usageDatabasePath() const
{
    // The qualifier is needed: inside the class the bare name finds this method, which takes no
    // argument.
    return test::usageDatabasePath(m_home.path());
}

bool RealApplicationTest::canReadAccessibility()
{
    return QFileInfo(QString::fromLatin1(kAccessibilityBusLauncher)).isExecutable() &&
           QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() && canStartPrivateMessageBus();
}

std::optional<QProcessEnvironment> RealApplicationTest::accessibleApplicationEnvironment()
{
    const std::optional<QString> bus = startPrivateMessageBus(m_desktop.processes());
    if (!bus)
        return std::nullopt;
    QProcessEnvironment environment = applicationEnvironment();
    // The address must be in place before the launcher starts, since the launcher joins the
    // session bus it names.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *bus);
    if (!m_desktop.processes().startService(QString::fromLatin1(kAccessibilityBusLauncher),
                                            {QStringLiteral("--launch-immediately")}, environment))
        return std::nullopt;
    // These two are for Qt in the application and are added after the launcher has been given its
    // environment.
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return environment;
}

std::pair<int, QByteArray> RealApplicationTest::runReader(const QString& script, const QProcessEnvironment& environment,
                                                          int seconds, const QStringList& arguments)
{
    QProcess reader;
    reader.setProcessEnvironment(environment);
    // Error output is merged in, so a Python traceback shows up in the text handed back.
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
    if (!reader.waitForStarted(scaledMilliseconds(5000)))
        return {-1, QByteArrayLiteral("the reader did not start")};
    // The application's requests are answered by this thread while the reader waits.
    if (!pollUntil([&] { return reader.state() == QProcess::NotRunning; }, seconds * 1000)) {
        reader.kill();
        // Waiting after the kill lets the process end before its remaining output is read and the
        // QProcess is destroyed.
        reader.waitForFinished(scaledMilliseconds(30000));
        return {-1, "waited " + QByteArray::number(scaledSeconds(seconds)) +
                        " s for the reader to finish; it read so far: " + reader.readAll()};
    }
    return {reader.exitCode(), reader.readAll()};
}

QString RealApplicationTest::writeSigningInBrowser(const QString& executable)
{
    const QString browser = m_home.path() + QStringLiteral("/browser");
    const QString opener = browser + QStringLiteral("/xdg-open");
    // The script unescapes the page's target, turning &amp;amp; back into &amp;, then replaces
    // itself with the executable. The single arg call fills both %1 places, the program to run and
    // its own first argument. The owner's execute permission lets the script be started by name
    // from PATH. If writing or setting permissions fails, the result is a null string.
    if (!writeTextFile(
            opener,
            QStringLiteral("#!/usr/bin/env python3\n"
                           "import html, os, re, sys, urllib.request\n"
                           "page = urllib.request.urlopen(sys.argv[1], timeout=30).read().decode()\n"
                           "target = re.search(r'<meta http-equiv=\"refresh\" content=\"0;url=([^\"]*)\">', page)\n"
                           "os.execv(%1, [%1, html.unescape(target.group(1))])\n")
                .arg(pythonText(executable))) ||
        !QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return browser;
}

} // namespace vesper::test
