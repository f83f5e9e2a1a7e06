#pragma once

#include "account/AuthErrors.h"
#include "account/AuthSessionManager.h"
#include "account/ServiceTransport.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "support/AwaitTask.h"
#include "support/EventWait.h"
#include "support/HttpExchange.h"
#include "support/LoopbackAccountService.h"
#include "support/SignInCallback.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesper::account {

/// An account session against the loopback service, with an in-memory secret store and a clock the test moves.
class AccountFixture : public ::testing::Test
{
protected:
    using Service = test::LoopbackAccountService;

    AuthConfig serviceConfig() const
    {
        AuthConfig config;
        config.supabaseURL = service.baseURL();
        config.functionsURL = service.baseURL();
        config.anonKey = service.anonKey();
        return config;
    }

    AuthSessionManager& makeManager(std::optional<AuthConfig> config = std::nullopt)
    {
        manager = std::make_unique<AuthSessionManager>(config ? *config : serviceConfig(), secrets, clock, browser);
        return *manager;
    }

    Service::User user(const QString& email = "ann@example.com")
    {
        return {"user-1", email, {"email"}, {{"full_name", "Ann"}}};
    }

    /// A stored item as a previous run left it.
    void storeItem(const SessionTokens& tokens)
    {
        secrets.setItem(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount, tokens.encoded());
    }
    std::optional<SessionTokens> storedItem() const
    {
        const auto data = secrets.item(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount);
        return data ? SessionTokens::decodeStored(*data) : std::nullopt;
    }

    /// A session issued by the service and stored, expiring after the given seconds.
    SessionTokens storedSession(double expiresIn = 3600)
    {
        const Service::IssuedTokens issued = service.issueSession(user(), expiresIn);
        const SessionTokens tokens{issued.accessToken, issued.refreshToken, clock.now() + expiresIn};
        storeItem(tokens);
        return tokens;
    }

    /// Where the service's sign-in page, opened as the browser opens it, sends the browser on to.
    static QUrl callbackFromAuthorizePage(const QUrl& authorizeURL)
    {
        const QUrl callback = test::callbackFromSignInPage(authorizeURL);
        EXPECT_FALSE(callback.isEmpty()) << authorizeURL.toString().toStdString();
        return callback;
    }

    /// The state that the callback of the page opened last must carry.
    QString pendingState() const
    {
        return browser.openedURLs.isEmpty() ? QString() : test::stateAskedForBy(browser.openedURLs.last());
    }

    /// A callback URL with this query or fragment, carrying the state of the sign-in under way.
    QUrl boundCallbackWith(const QString& tail) const
    {
        return test::callbackForPage(browser.openedURLs.isEmpty() ? QUrl() : browser.openedURLs.last(), tail);
    }

    /// Bootstraps and waits until the restore has settled.
    void bootstrapAndSettle()
    {
        manager->bootstrap();
        ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().kind != AuthState::Kind::launching; }));
    }

    /// A signed-in session whose token expires after the given seconds.
    void signIn(double expiresIn = 3600)
    {
        storedSession(expiresIn);
        makeManager();
        bootstrapAndSettle();
        ASSERT_TRUE(manager->state().isSignedIn());
    }

    template <typename T> static T await(QCoro::Task<T> task) { return test::awaitTask(std::move(task)); }

    /// Runs the task to its end and returns the description of what it threw, or nothing.
    template <typename T> static std::optional<QString> failureOf(QCoro::Task<T> task)
    {
        try {
            test::awaitTask(std::move(task));
        } catch (const DescribedError& error) {
            return error.description();
        }
        return std::nullopt;
    }

    Service service;
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::ManualClock clock{Date(1'800'000'000)};
    platform::doubles::RecordingWebAuthSession browser;
    std::unique_ptr<AuthSessionManager> manager;
};

} // namespace vesper::account
