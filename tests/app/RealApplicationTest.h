#pragma once

#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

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

    TemporaryHome m_home;
    VirtualDesktop m_desktop;
};

} // namespace vesper::test
