#pragma once

#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>
#include <utility>

#include <gtest/gtest.h>

namespace vesper::test {

/// The real application on a virtual desktop of the test's own, with its own home and runtime folder.
class RealApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override;

    QProcessEnvironment applicationEnvironment() const;
    /// Starts the vesperan executable with these arguments; nothing when it cannot be started.
    QProcess* startApplication(const QStringList& arguments = {});
    /// The window ids of visible windows titled exactly "Vesperan".
    QByteArray visibleApplicationWindows();
    /// The socket a running instance listens on.
    QString instanceSocketPath() const;
    QString usageDatabasePath() const;

    /// Whether the desktop's accessibility bus and the Python reader of it are installed.
    static bool canReadAccessibility();
    /// The application's environment on a session bus of the test's own with the accessibility bus launched on it,
    /// Qt's accessibility turned on; nothing when the buses did not start.
    std::optional<QProcessEnvironment> accessibleApplicationEnvironment();
    /// Runs a reader script of tests/app/screen-reader with this environment (and these arguments) until it ends;
    /// its exit code (-1 when it did not end within this many seconds, scaled) and what it printed.
    std::pair<int, QByteArray> runReader(const QString& script, const QProcessEnvironment& environment, int seconds,
                                         const QStringList& arguments = {});
    /// The user's browser for a sign-in through "Continue with Google", as a stand-in: an xdg-open that opens the
    /// address it is given, follows the service's page to its callback (with the sign-in's code) and starts this
    /// executable with it, as the desktop hands the callback back. Returns its folder, to put first on PATH.
    QString writeSigningInBrowser(const QString& executable);

    TemporaryHome m_home;
    VirtualDesktop m_desktop;
};

} // namespace vesper::test
