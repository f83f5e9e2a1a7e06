#include "account/AuthSessionManager.h"
#include "app/MainWindow.h"
#include "app/VesperApp.h"
#include "support/EventWait.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesper;

namespace {

/// The real application in this process, in a home of its own, with no account service named anywhere.
class InAppAccountServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("DISPLAY");
        // No Secret Service: the user's own keyring stays out of the test.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        for (const char* name : kServiceNames)
            qunsetenv(name);
        ASSERT_EQ(::mkdir(QFile::encodeName(m_home.path() + QStringLiteral("/run")).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path() + QStringLiteral("/run")));
        // The desktop's opener notes what it is given: a magic link must never reach it.
        const QString tools = m_home.path() + QStringLiteral("/bin");
        ASSERT_TRUE(
            test::writeTextFile(tools + QStringLiteral("/xdg-open"),
                                QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(openedPath())));
        ASSERT_TRUE(QFile::setPermissions(tools + QStringLiteral("/xdg-open"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(tools) + ':' + qgetenv("PATH"));
    }

    QString openedPath() const { return m_home.path() + QStringLiteral("/opened-urls"); }

    static constexpr const char* kServiceNames[] = {
        "VESPER_AUTH_URL",      "SUPABASE_URL",           "VESPER_AUTH_ANON_KEY",        "SUPABASE_ANON_KEY",
        "VESPER_FUNCTIONS_URL", "SUPABASE_FUNCTIONS_URL", "VESPER_AUTH_CALLBACK_SCHEME", "VESPER_AUTH_CALLBACK_HOST"};

    test::TemporaryHome m_home;
    test::SavedVariable m_display{"DISPLAY"};
    test::SavedVariable m_bus{"DBUS_SESSION_BUS_ADDRESS"};
    test::SavedVariable m_runtime{"XDG_RUNTIME_DIR"};
    test::SavedVariable m_path{"PATH"};
    test::SavedVariable m_names[std::size(kServiceNames)] = {
        test::SavedVariable{kServiceNames[0]}, test::SavedVariable{kServiceNames[1]},
        test::SavedVariable{kServiceNames[2]}, test::SavedVariable{kServiceNames[3]},
        test::SavedVariable{kServiceNames[4]}, test::SavedVariable{kServiceNames[5]},
        test::SavedVariable{kServiceNames[6]}, test::SavedVariable{kServiceNames[7]}};
};

} // namespace

TEST_F(InAppAccountServiceTest, WithNothingNamedTheApplicationSignsInAgainstItsOwnServiceAndAMagicLinkStaysInside)
{
    app::VesperApp application;
    ASSERT_EQ(application.claimSingleInstance({}), app::SingleInstance::Claim::becameInstance);
    application.start();
    account::AuthSessionManager* session = application.authSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(test::runEventsUntil([&] { return session->state().kind == account::AuthState::Kind::signedOut; }));

    // Its session points at the service on this computer, whose records lie in the user's data, owner-only.
    ASSERT_TRUE(session->isConfigured());
    const QUrl base = *session->config().supabaseURL;
    EXPECT_EQ(base.scheme(), QStringLiteral("http"));
    EXPECT_EQ(base.host(), QStringLiteral("127.0.0.1"));
    EXPECT_GT(base.port(), 0);
    const QString folder = m_home.path() + QStringLiteral("/.local/share/Vesperan/account-service");
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/accounts.json")));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);

    // A magic link is handed to this session inside the process: no opener and no command line sees it.
    session->setEmailInput(QStringLiteral("ann@example.com"));
    auto* send = application.window()->findChild<QPushButton*>(QStringLiteral("sendMagicLinkButton"));
    ASSERT_TRUE(send);
    send->click();
    ASSERT_TRUE(test::pollUntil([&] { return session->state().isSignedIn(); }, 15000))
        << session->statusMessage().value_or(QString()).toStdString();
    EXPECT_EQ(session->state().user->email, QStringLiteral("ann@example.com"));
    EXPECT_FALSE(application.window()->showsSignIn());
    EXPECT_FALSE(QFileInfo::exists(openedPath()));
}
