// What the real application has loaded once its window is up: the libraries of features not in use stay out.

#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "support/EventWait.h"
#include "support/TimeScale.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

/// What the system's own Qt Network brings with it, whoever uses it: Debian 13's links libproxy, which brings curl,
/// the TLS libraries and GIO. Only what the application loads beyond that counts against it.
QByteArray librariesQtNetworkNeeds(const QByteArray& maps)
{
    for (const QByteArray& line : maps.split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path < 0 || !line.contains("libQt6Network"))
            continue;
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {QString::fromLocal8Bit(line.mid(path))});
        if (ldd.waitForFinished(test::scaledMilliseconds(30000)))
            return ldd.readAllStandardOutput();
    }
    return {};
}

class ResidentLibrariesTest : public test::RealApplicationTest
{
};

TEST_F(ResidentLibrariesTest, AStartedWindowHasNeitherTheHttpAndTlsLibrariesNorTheMediaOnes)
{
    // No account service named: the application runs its own, which it reaches in process, and the sign-in screen
    // shows. Nothing has gone over a socket, no model was asked and no tutorial shown.
    QProcessEnvironment environment = applicationEnvironment();
    for (const char* name : {"VESPER_AUTH_URL", "SUPABASE_URL", "VESPER_AUTH_ANON_KEY", "SUPABASE_ANON_KEY",
                             "VESPER_FUNCTIONS_URL", "SUPABASE_FUNCTIONS_URL"})
        environment.remove(QString::fromLatin1(name));
    QProcess* application = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
    ASSERT_TRUE(application);
    ASSERT_TRUE(test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, 20000))
        << "waited " << test::scaledSeconds(20) << " s for a visible window titled Vesperan; "
        << test::processReport(*application);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(application->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Widgets")) << "not the application's own map";
    const QByteArray broughtByQt = librariesQtNetworkNeeds(mapped);
    for (const char* library : {"libvesper_http_wire", "libcurl", "libcpp-httplib", "libssl.so", "libcrypto.so",
                                "libQt6Multimedia", "libpulse"})
        EXPECT_FALSE(mapped.contains(library) && !broughtByQt.contains(library)) << library << " is loaded";

    // Nor, once the start's work is over, GIO: the secret store was asked through its program, and the network is
    // not followed while no renewal waits for it.
    const auto gioLoaded = [&] {
        QFile later(QStringLiteral("/proc/%1/maps").arg(application->processId()));
        return later.open(QIODevice::ReadOnly) && later.readAll().contains("libgio-2.0");
    };
    if (!broughtByQt.contains("libgio-2.0")) {
        EXPECT_FALSE(test::pollUntil(gioLoaded, 5000)) << "libgio-2.0 is loaded";
    }
    QFile mapsLater(QStringLiteral("/proc/%1/maps").arg(application->processId()));
    ASSERT_TRUE(mapsLater.open(QIODevice::ReadOnly));
    const QByteArray mappedLater = mapsLater.readAll();
    for (const char* library : {"libsecret-1", "plugins/networkinformation", "plugins/tls"})
        EXPECT_FALSE(mappedLater.contains(library)) << library << " is loaded";
    // Nor memory both writable and executable: the patterns it matched were not compiled to machine code.
    for (const QByteArray& line : mappedLater.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2) {
            EXPECT_FALSE(fields[1].contains('w') && fields[1].contains('x')) << line.constData();
        }
    }
}

} // namespace
