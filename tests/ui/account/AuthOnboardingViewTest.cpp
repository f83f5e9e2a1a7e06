/*
 * Exercises the account sign-in screen with a controllable browser, a loopback account service and
 * a secret store that can be told to fail. A table first checks the mapping from session fields to
 * screen content; the fixture then builds a manager and a view on it, finds widgets by object name
 * and acts through mouse, keyboard and accessibility calls. The usual order is show(),
 * bootstrapAndSettle(), an action, and settle() before a label is read, because the screen redraws
 * from the event loop. The last two tests record paint events to see what the caret's blinking
 * costs.
 */
#include "ui/account/AuthOnboardingView.h"
#include "account/AccountFixture.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/ActiveWindow.h"
#include "ui/account/AuthOnboardingContent.h"
#include "ui/main/CaretBlinkRest.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <thread>

namespace vesper::ui {
namespace {

using account::AuthState;
using Kind = AuthState::Kind;
using Indicator = AuthOnboardingContent::Indicator;
using Reply = test::LoopbackAccountService::Reply;

// Each row's four inputs go straight to authOnboardingContent, with no widget or manager involved,
// so a failure here points at the mapping and not at the way the view follows the session.
TEST(AuthOnboardingView, WhatTheScreenShowsForTheSessionsFields)
{
    // The address in this state does not reach the expected subtitle, which is just "Signed in.";
    // it appears in that row only because the status text carries it.
    const AuthState signedIn = AuthState::signedIn({"u", "ann@example.com", std::nullopt, {}});
    const struct
    {
        const char* name;
        AuthState state;
        // No value and an empty string must both end in no status box; the first row and the
        // "empty text" row cover the two inputs separately.
        std::optional<QString> status;
        // For a signed-out session with a text, busy alone turns the second expected flag from
        // true to false and the info icon into the spinner.
        bool busy;
        // When false, both expected flags flip although nothing is busy, while the subtitle stays
        // the one for the signed-out state.
        bool configured;
        // The rows fill this by position. Swapping the two bools in the type would still compile
        // and would silently change what every row expects.
        AuthOnboardingContent expected;
    } cases[] = {
        {"launching without a text",
         AuthState::launching(),
         std::nullopt,
         false,
         true,
         {"Checking for an existing account session...", false, true, std::nullopt, Indicator::spinner}},
        {"signed out with a text",
         AuthState::signedOut(),
         "No active session.",
         false,
         true,
         {"Sign in once to sync your data and link multiple sign-in methods.", false, true, "No active session.",
          Indicator::info}},
        {"signed out and busy",
         AuthState::signedOut(),
         "x",
         true,
         true,
         {"Sign in once to sync your data and link multiple sign-in methods.", false, false, "x", Indicator::spinner}},
        {"signing in, not busy",
         AuthState::signingIn(),
         "Opening Google sign-in...",
         false,
         true,
         {"Continue in your browser, then come back to Vesperan.", false, true, "Opening Google sign-in...",
          Indicator::spinner}},
        {"signed in",
         signedIn,
         "Signed in as ann@example.com.",
         false,
         true,
         {"Signed in.", false, true, "Signed in as ann@example.com.", Indicator::info}},
        {"an empty text shows no box",
         AuthState::signedOut(),
         "",
         false,
         true,
         {"Sign in once to sync your data and link multiple sign-in methods.", false, true, std::nullopt,
          Indicator::info}},
        {"not configured",
         AuthState::signedOut(),
         std::nullopt,
         false,
         false,
         {"Sign in once to sync your data and link multiple sign-in methods.", true, false, std::nullopt,
          Indicator::info}},
    };
    // The row "signing in, not busy" expects the spinner together with a true second flag: a
    // sign-in waiting in the browser shows progress without locking the controls.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // EXPECT rather than ASSERT, so that one wrong row does not hide the results of the rows
        // after it.
        EXPECT_EQ(authOnboardingContent(testCase.state, testCase.status, testCase.busy, testCase.configured),
                  testCase.expected);
    }
}

// Adds the view to the manager, service, browser and secrets of the account fixture. As a member
// of the derived class the view is destroyed before the base's members, which matters because it
// was built on a reference to the manager.
class AuthOnboardingViewTest : public account::AccountFixture
{
protected:
    // Builds a new manager and a view on it, then waits for the window. Whatever the manager must
    // find at its start, such as failing secrets or a stored session, has to be set up before this
    // call. A failed ASSERT in here leaves only this helper, not the test that called it.
    void show(std::optional<account::AuthConfig> config = std::nullopt)
    {
        makeManager(config);
        view = std::make_unique<AuthOnboardingView>(*manager);
        view->resize(900, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Keyboard focus belongs to the active window, so the hasFocus() checks depend on this
        // step and not just on the window being exposed.
        ASSERT_TRUE(test::activateWindow(*view));
    }

    // Looks a widget up by object name and type, so renaming it in the view or changing its class
    // shows up here. Callers dereference the result at once: the name must be one that the view
    // gives to a T.
    template <typename T> T* child(const char* name) const
    {
        T* widget = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }

    QString text(const char* name) const { return child<QLabel>(name)->text(); }
    // isVisibleTo asks whether the widget would show if the view did. A hidden parent between the
    // two, such as the status box around its text, counts as hidden.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(view.get()); }
    /// Lets the screen redraw after the session changed.
    void settle()
    {
        // The condition is never true, so this runs the event loop for the whole 30 milliseconds
        // whether the session change causes no redraw, one or several.
        test::runEventsUntil([] { return false; }, 30);
    }

    // The controls that are enabled and disabled together. The cancel and retry buttons are left
    // out because the tests follow whether those are shown, not whether they are enabled. A new
    // sign-in control must be added here to be covered by the loops.
    QList<QWidget*> controls() const
    {
        return {child<QPushButton>("googleButton"), child<QPushButton>("appleButton"), child<QLineEdit>("emailField"),
                child<QPushButton>("sendMagicLinkButton")};
    }

    // Made by show(), except in the test that has to put an address into the manager before the
    // view exists.
    std::unique_ptr<AuthOnboardingView> view;
};

TEST_F(AuthOnboardingViewTest, WithoutConfigurationTheSetupCardShowsAndNothingCanBeUsed)
{
    // A default-constructed config counts as not configured, which is the state this whole test
    // depends on.
    account::AuthConfig unconfigured;
    show(unconfigured);
    manager->bootstrap();
    settle();

    EXPECT_TRUE(shown("setupCard"));
    EXPECT_EQ(child<QLabel>("setupText")->textFormat(), Qt::MarkdownText);
    // text() returns the Markdown source, so the backquotes are found as characters and not as
    // formatting.
    EXPECT_TRUE(text("setupText").contains("`VESPER_AUTH_URL`"));
    for (QWidget* control : controls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Being disabled has to hold against real input too: neither a click nor Return in the field
    // may send the browser anywhere.
    QTest::mouseClick(child<QPushButton>("googleButton"), Qt::LeftButton);
    QTest::keyClick(child<QLineEdit>("emailField"), Qt::Key_Return);
    EXPECT_TRUE(browser.openedURLs.isEmpty());
    EXPECT_EQ(text("statusText"), "Set bundled auth config or provide VESPER_AUTH_URL and VESPER_AUTH_ANON_KEY.");
    EXPECT_TRUE(shown("statusInfoIcon"));
    EXPECT_FALSE(shown("statusSpinner"));
    // The icons are built into the screens' library.
    EXPECT_FALSE(child<QLabel>("statusInfoIcon")->pixmap().isNull());
    // An icon whose image cannot be loaded yields a null pixmap without any error, so its absence
    // is noticed only by asking for one.
    EXPECT_FALSE(child<QPushButton>("googleButton")->icon().pixmap(16).isNull());
    EXPECT_FALSE(child<QPushButton>("appleButton")->icon().pixmap(16).isNull());
}

TEST_F(AuthOnboardingViewTest, APendingBrowserSignInIsCancelledFromTheCardAndAMissingKeyringIsSaid)
{
    // No keyring answers: the card says once, before the sign-in, that it will not be kept.
    secrets.failReads = true;
    secrets.failWrites = true;
    // Both failures are set before the manager is made, because the notice has to stand on the
    // card before any sign-in is tried.
    show();
    bootstrapAndSettle();
    settle();
    ASSERT_TRUE(shown("keyringNotice"));
    EXPECT_EQ(text("keyringNotice"), account::AuthSessionManager::kSignInNotKeptNotice);
    // The keyring notice has a place of its own outside the status box. A later status text can
    // therefore appear beside it, and the end of this test checks that the notice is still there.
    EXPECT_FALSE(shown("statusBox"));

    QTest::mouseClick(child<QPushButton>("googleButton"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(shown("cancelSignInButton"));
    QTest::mouseClick(child<QPushButton>("cancelSignInButton"), Qt::LeftButton);
    settle();
    // Cancelling has to end both sides: the browser session stops running and the manager returns
    // to signed out. With only one of them done, the card and the wait would disagree.
    EXPECT_FALSE(browser.isRunning());
    EXPECT_EQ(manager->state().kind, account::AuthState::Kind::signedOut);
    EXPECT_EQ(text("statusText"), "Sign-in cancelled.");
    EXPECT_FALSE(shown("cancelSignInButton"));
    EXPECT_FALSE(shown("statusSpinner"));
    // The next attempt starts from these controls without a new bootstrap, so a cancelled one must
    // leave them usable.
    for (QWidget* control : controls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();

    // A browser that cannot be opened is said, and there is nothing left to cancel.
    QTest::mouseClick(child<QPushButton>("googleButton"), Qt::LeftButton);
    ASSERT_TRUE(browser.completeWithError(platform::WebAuthSession::Error::browserUnavailable));
    // Waits for the manager to give up the browser; the settle() after it then gives the card time
    // to show the reason.
    test::runEventsUntil([this] { return !manager->isAwaitingBrowser(); });
    settle();
    EXPECT_EQ(text("statusText"), "The sign-in browser could not be opened.");
    EXPECT_FALSE(shown("cancelSignInButton"));
    EXPECT_TRUE(shown("keyringNotice"));
}

TEST_F(AuthOnboardingViewTest, WhileTheDesktopsWindowsCannotBeSeenTheCardSaysSoAsTheBannerDoes)
{
    // Tracking and blocking run signed out too: a signed-out user is told when they stop.
    platform::doubles::ScriptedWorkspace workspace;
    show();
    bootstrapAndSettle();
    // The workspace reports nothing wrong at this point, so following it must not bring up the
    // notice by itself.
    view->followSight(workspace);
    settle();
    EXPECT_FALSE(shown("sightNotice"));

    // The card has to show this reason unchanged, between the words "Applications are neither
    // followed nor blocked: " and a full stop.
    const QString blind = platform::blindBecause(QStringLiteral("KWin, which shows the windows, is not running"));
    workspace.setSight(blind);
    ASSERT_TRUE(test::runEventsUntil([this] { return shown("sightNotice"); }));
    EXPECT_EQ(text("sightNotice"),
              "Applications are neither followed nor blocked: KWin, which shows the windows, is not running.");

    // An unnamed window in front is the banner's business while a block is active, not the sign-in's.
    workspace.setSight(std::nullopt, QStringLiteral("xmessage (Xmessage)"));
    ASSERT_TRUE(test::runEventsUntil([this] { return !shown("sightNotice"); }));
}

// Takes one manager through three attempts: the page cannot be opened, the page opens and is then
// lost, and a new page stays open while a late report arrives for the earlier one.
TEST_F(AuthOnboardingViewTest, ABrowserSignInWithoutItsPageSaysWhyAndOffersToTryAgain)
{
    using Session = account::AuthSessionManager;
    show();
    // The page of a service in this process: it cannot be opened at first, then it can, and later it reports that
    // its address was used up.
    QStringList failures{QStringLiteral("Cannot listen on 127.0.0.1: Address already in use")};
    // Holds the callback of the page opened last, so that the test decides when that page reports
    // its loss. Each successful opening overwrites it.
    std::function<void(const QString&)> lost;
    const QUrl entry(QStringLiteral("http://127.0.0.1:9/auth/v1/sign-in/entry"));
    // The switch is called with a page to open or without one, and a call without a page is
    // answered with an empty entry.
    manager->setBrowserPageSwitch([&](const std::optional<Session::BrowserPage>& page) {
        if (!page)
            return Session::BrowserPageEntry();
        // The list holds one failure. The first opening takes it and leaves the list empty, so
        // every later opening reaches the entry address below.
        if (!failures.isEmpty())
            return Session::BrowserPageEntry{QUrl(), failures.takeFirst()};
        // Stored only on success: an attempt that could not open its page has nothing that could
        // report later.
        lost = page->lost;
        return Session::BrowserPageEntry{entry, QString()};
    });
    bootstrapAndSettle();
    settle();
    EXPECT_FALSE(shown("retrySignInButton"));

    // No page: the browser is sent nowhere, and the card says why and offers to try again.
    QTest::mouseClick(child<QPushButton>("googleButton"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(browser.openedURLs.isEmpty());
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    // The reason handed back by the switch appears word for word inside the parentheses.
    EXPECT_EQ(text("statusText"),
              "The sign-in page could not be opened on this computer (Cannot listen on 127.0.0.1: Address already in "
              "use).");
    EXPECT_TRUE(shown("retrySignInButton"));
    EXPECT_FALSE(shown("cancelSignInButton"));
    EXPECT_FALSE(shown("statusSpinner"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(child<QPushButton>("retrySignInButton"))->text(QAccessible::Name),
              "Try Again");

    // Trying again opens the page and sends the browser to its address.
    QTest::mouseClick(child<QPushButton>("retrySignInButton"), Qt::LeftButton);
    settle();
    // Comparing the whole list shows two things: the failed attempt added no address, and the
    // browser gets the page's own entry address, not the service's authorize address that the
    // Google test expects.
    ASSERT_EQ(browser.openedURLs, QList<QUrl>{entry});
    EXPECT_EQ(manager->state().kind, Kind::signingIn);
    EXPECT_FALSE(shown("retrySignInButton"));
    EXPECT_TRUE(shown("cancelSignInButton"));
    // Calling an empty std::function throws, and an exception leaving a std::thread ends the
    // process; this check turns that into an ordinary test failure.
    ASSERT_TRUE(lost);

    // The page, on the service's thread, says its address was used up: the wait ends with why.
    std::thread([&] {
        // The report arrives on a thread that is not the GUI thread, so it has to be carried over
        // before the card may change. join() makes sure the call has returned, and the wait after
        // it runs the events that finish the handover.
        lost(QStringLiteral("The browser's sign-in link was already used, so this sign-in cannot "
                            "finish."));
    }).join();
    ASSERT_TRUE(test::runEventsUntil([this] { return !manager->isAwaitingBrowser(); }));
    settle();
    EXPECT_FALSE(browser.isRunning());
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(text("statusText"), "The browser's sign-in link was already used, so this sign-in cannot finish.");
    EXPECT_TRUE(shown("retrySignInButton"));
    EXPECT_FALSE(shown("statusSpinner"));

    // A report of a page that an earlier attempt opened leaves the sign-in under way alone.
    const std::function<void(const QString&)> earlier = lost;
    // The copy has to be taken before this click, because opening the new page replaces lost with
    // that page's callback.
    QTest::mouseClick(child<QPushButton>("retrySignInButton"), Qt::LeftButton);
    settle();
    // One address from the first retry and one from this click; the attempt without a page counts
    // for none.
    ASSERT_EQ(browser.openedURLs.size(), 2);
    // If reports were not tied to the page they belong to, this one would end the new attempt just
    // as the previous report ended the last.
    earlier(QStringLiteral("An earlier page's report."));
    settle();
    EXPECT_TRUE(manager->isAwaitingBrowser());
    EXPECT_EQ(text("statusText"), "Opening Google sign-in...");
}

TEST_F(AuthOnboardingViewTest, ContinueWithGoogleSignsInThroughTheBrowser)
{
    show();
    EXPECT_FALSE(shown("setupCard"));
    // Read before the bootstrap, while the session is still launching, so the view has to match
    // the table's first row: this subtitle and no status box.
    EXPECT_EQ(text("subtitle"), "Checking for an existing account session...");
    EXPECT_FALSE(shown("statusBox"));
    bootstrapAndSettle();
    settle();
    EXPECT_EQ(text("subtitle"), "Sign in once to sync your data and link multiple sign-in methods.");
    for (QWidget* control : controls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();

    QTest::mouseClick(child<QPushButton>("googleButton"), Qt::LeftButton);
    settle();
    ASSERT_EQ(browser.openedURLs.size(), 1);
    // Only the part before the query is compared. The whole address, query included, is needed
    // further down to build the matching callback.
    EXPECT_EQ(browser.openedURLs[0].adjusted(QUrl::RemoveQuery).toString(),
              service.baseURL().toString() + "/auth/v1/authorize");
    EXPECT_EQ(text("subtitle"), "Continue in your browser, then come back to Vesperan.");
    EXPECT_EQ(text("statusText"), "Opening Google sign-in...");
    EXPECT_TRUE(shown("statusSpinner"));
    EXPECT_FALSE(shown("statusInfoIcon"));
    // A browser never says it was closed: the buttons stay usable, and Apple replaces the pending sign-in.
    EXPECT_TRUE(child<QPushButton>("appleButton")->isEnabled());
    EXPECT_TRUE(shown("cancelSignInButton"));
    // With a secret store that works there is nothing to warn about; the test with failing secrets
    // covers the opposite.
    EXPECT_FALSE(shown("keyringNotice"));

    // Google's user on the service is Ann.
    service.issueSession({"user-google", QString("ann@example.com"), {"google"}, {}});
    // The service must have its session ready before the callback is delivered, since the callback
    // is what leads the manager to ask for it.
    ASSERT_TRUE(browser.completeWithURL(callbackFromAuthorizePage(browser.openedURLs.last())));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    settle();
    EXPECT_EQ(text("subtitle"), "Signed in.");
    EXPECT_EQ(text("statusText"), "Signed in as ann@example.com.");
    EXPECT_TRUE(shown("statusInfoIcon"));
}

TEST_F(AuthOnboardingViewTest, TheEmailFieldSendsTheMagicLinkAndTheControlsWaitForIt)
{
    show();
    bootstrapAndSettle();
    QLineEdit* field = child<QLineEdit>("emailField");
    // With no address known yet the field takes the focus. A view that starts with an address must
    // not do so, which OutsideTextIsPlainAndATypedAddressKeepsTheFocusAway checks.
    EXPECT_TRUE(field->hasFocus());

    // An empty field still sends, and hears why not.
    QTest::mouseClick(child<QPushButton>("sendMagicLinkButton"), Qt::LeftButton);
    settle();
    EXPECT_EQ(text("statusText"), "Enter a valid email first.");

    Reply held = Reply::json(200, {});
    // The reply stays back until releaseHeldReplies(), which gives the test a steady busy period
    // in which to look at the controls.
    held.hold = true;
    service.enqueue("POST auth/v1/magiclink", held);
    QTest::keyClicks(field, "  Ann@Example.com");
    EXPECT_EQ(manager->emailInput(), "  Ann@Example.com");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
    settle();
    for (QWidget* control : controls())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_EQ(text("subtitle"), "Continue in your browser, then come back to Vesperan.");
    // A second Return and a click while the first request is still held; the count of one request
    // below shows that neither sent another.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::mouseClick(child<QPushButton>("sendMagicLinkButton"), Qt::LeftButton);

    service.releaseHeldReplies();
    ASSERT_TRUE(test::runEventsUntil([this] { return !manager->isBusy(); }));
    settle();
    EXPECT_EQ(service.requests("POST auth/v1/magiclink").size(), 1);
    EXPECT_EQ(service.requests("POST auth/v1/magiclink")[0].jsonBody().value("email").toString(), "ann@example.com");
    EXPECT_EQ(text("statusText"), "Magic link sent to ann@example.com. Open it on this computer to continue.");
    EXPECT_TRUE(shown("statusInfoIcon"));
    for (QWidget* control : controls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

// Dictation and switch-access tools give the field its text through the accessibility interface, without a
// keystroke; a program may set it too. What the field shows is what is sent.
TEST_F(AuthOnboardingViewTest, AnAddressGivenWithoutKeystrokesIsTheOneSent)
{
    // The capitals tell the two copies apart: the field must keep them, while the request carries
    // the lower-case address.
    const QString address = QStringLiteral("Ann@Example.com");
    const struct
    {
        const char* name;
        std::function<void(QLineEdit*)> give;
    } cases[] = {
        {"set by the program", [&](QLineEdit* field) { field->setText(address); }},
        {"the accessible value set",
         [&](QLineEdit* field) { QAccessible::queryAccessibleInterface(field)->setText(QAccessible::Value, address); }},
        {"inserted as accessible text",
         [&](QLineEdit* field) {
             QAccessible::queryAccessibleInterface(field)->editableTextInterface()->insertText(0, address);
         }},
        {"the accessible text replaced",
         [&](QLineEdit* field) {
             // "draft" has five characters, so replacing offsets 0 to 5 removes it whole and
             // leaves the address alone in the field.
             field->setText(QStringLiteral("draft"));
             QAccessible::queryAccessibleInterface(field)->editableTextInterface()->replaceText(0, 5, address);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        show();
        bootstrapAndSettle();
        QLineEdit* field = child<QLineEdit>("emailField");
        // The rows share one service, which keeps the requests of earlier rows, so each row
        // expects one more than before and not exactly one.
        const qsizetype sentBefore = service.requests("POST auth/v1/magiclink").size();
        testCase.give(field);
        ASSERT_EQ(field->text(), address);
        QTest::mouseClick(child<QPushButton>("sendMagicLinkButton"), Qt::LeftButton);
        ASSERT_TRUE(test::runEventsUntil([this] { return !manager->isBusy(); }));
        settle();
        EXPECT_EQ(text("statusText"), "Magic link sent to ann@example.com. Open it on this computer to continue.");
        const auto sent = service.requests("POST auth/v1/magiclink");
        ASSERT_EQ(sent.size(), sentBefore + 1);
        EXPECT_EQ(sent.last().jsonBody().value("email").toString(), "ann@example.com");
        EXPECT_EQ(field->text(), address) << "the field keeps what was given";
        // The view refers to this round's manager, so it goes before the next show() replaces that
        // manager.
        view.reset();
    }
}

// Signed out, the next address typed into the field is the one in it, not one typed after the last.
TEST_F(AuthOnboardingViewTest, AfterASignOutTheFieldHoldsTheAddressTypedIntoIt)
{
    // Stored before show(), so that the bootstrap finds the session and signs in without a
    // browser.
    storedSession();
    show();
    QLineEdit* field = child<QLineEdit>("emailField");
    QTest::keyClicks(field, "you@example.org");
    bootstrapAndSettle();
    ASSERT_TRUE(manager->state().isSignedIn());

    await(manager->signOut());
    settle();
    ASSERT_EQ(manager->state().kind, Kind::signedOut);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, "you@example.org");
    EXPECT_EQ(field->text(), "you@example.org");
    // The manager keeps its own copy of the address; clearing only the field would let the two
    // drift apart.
    EXPECT_EQ(manager->emailInput(), "you@example.org");
}

TEST_F(AuthOnboardingViewTest, EveryControlHasANameAScreenReaderSaysWhatIsTypedInItOrNot)
{
    show();
    bootstrapAndSettle();
    QLineEdit* field = child<QLineEdit>("emailField");
    for (const char* typed : {"", "ann@example.com"}) {
        field->setText(QString::fromLatin1(typed));
        for (QWidget* control : controls()) {
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).trimmed().isEmpty())
                << control->objectName().toStdString() << " with '" << typed << "' typed";
        }
        // The same name is expected empty and filled. A name taken from the content would change
        // to the typed address in the second round.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), "Email address");
    }
}

TEST_F(AuthOnboardingViewTest, WithTheServiceInsideTheAppTheTextsPromiseNoSyncAndNoEmail)
{
    // A hosted service: it syncs and e-mails.
    show();
    bootstrapAndSettle();
    settle();
    EXPECT_EQ(text("subtitle"), "Sign in once to sync your data and link multiple sign-in methods.");
    EXPECT_EQ(text("magicLinkNote"), "We’ll email a secure sign-in link. Open it on this computer to finish.");

    account::AuthConfig inApp = serviceConfig();
    // One flag changed on the fixture's own service configuration; the texts have to follow from
    // it alone.
    inApp.serviceInApp = true;
    show(inApp);
    bootstrapAndSettle();
    settle();
    EXPECT_EQ(text("subtitle"), "Sign in to use the Block Agent. Your account stays on this computer.");
    EXPECT_EQ(text("magicLinkNote"), "No e-mail is sent: the sign-in link opens Vesperan on this computer at once.");
    // These checks hold apart from the exact wording above: if the sentences are reworded, they
    // still may not promise syncing or an e-mail.
    for (const char* name : {"subtitle", "magicLinkNote"}) {
        EXPECT_FALSE(text(name).contains("sync", Qt::CaseInsensitive)) << name;
        EXPECT_FALSE(text(name).contains("We’ll email")) << name;
    }
}

TEST_F(AuthOnboardingViewTest, OutsideTextIsPlainAndATypedAddressKeepsTheFocusAway)
{
    // show() is not used here, because the address has to be in the manager before the view is
    // built on it.
    makeManager();
    manager->setEmailInput("ann@example.com");
    view = std::make_unique<AuthOnboardingView>(*manager);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(test::activateWindow(*view));
    EXPECT_FALSE(child<QLineEdit>("emailField")->hasFocus());
    EXPECT_EQ(child<QLineEdit>("emailField")->text(), "ann@example.com");

    manager->signIn(account::LoginMethod::google);
    bootstrapAndSettle();
    // Queued before the callback, because handling the callback leads to this request. The markup
    // in the error message is the outside text under test.
    service.enqueue("GET auth/v1/user", Reply::json(500, {{"message", "<b>Down</b> for <a href='x'>maintenance</a>"}}));
    manager->handleAuthCallback(callbackFromAuthorizePage(browser.openedURLs.last()));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().kind == Kind::signedOut; }));
    settle();
    EXPECT_EQ(child<QLabel>("statusText")->textFormat(), Qt::PlainText);
    // As plain text the tags appear as characters, so a message from the service cannot format the
    // card or put a link on it.
    EXPECT_EQ(text("statusText"), "<b>Down</b> for <a href='x'>maintenance</a>");
}

/// Records the areas a widget is asked to paint.
class PaintedAreas final : public QObject
{
public:
    // A filter sees only the events sent to this widget, not those of its children. Destroying the
    // recorder removes the filter, so it may live shorter than the widget.
    explicit PaintedAreas(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The region can consist of several rectangles, and their bounding rectangle is kept. Two
        // small areas far apart therefore count as one large one, which makes the check on the
        // card stricter.
        if (event->type() == QEvent::Paint)
            areas.append(static_cast<QPaintEvent*>(event)->region().boundingRect());
        // Returning false passes the event on, so the watched widget still paints as usual.
        return false;
    }
    QList<QRect> areas;
};

TEST_F(AuthOnboardingViewTest, TheCaretsBlinkRepaintsTheFieldNotTheCard)
{
    show();
    auto* field = child<QLineEdit>("emailField");
    ASSERT_TRUE(field->hasFocus());
    QWidget* card = view->findChild<QFrame*>(QStringLiteral("card"));
    ASSERT_TRUE(card);
    // Settled: the first paints are over.
    settle();
    PaintedAreas painted(card);
    // Mapped into the card's coordinates, which are also those of the paint regions recorded on
    // the card.
    const QRect fieldArea(field->mapTo(card, QPoint(0, 0)), field->size());
    // Two blinks at least.
    test::runEventsUntil([] { return false; }, 2 * QApplication::cursorFlashTime() + 200);
    // Without this check the loop below would pass with nothing to look at, for instance when the
    // field has lost the focus.
    ASSERT_FALSE(painted.areas.isEmpty()) << "the caret did not blink";
    for (const QRect& area : painted.areas)
        EXPECT_TRUE(fieldArea.contains(area)) << "painted " << area.width() << "x" << area.height() << " of a "
                                              << card->width() << "x" << card->height() << " card";
}

TEST_F(AuthOnboardingViewTest, LeftAloneTheCaretStopsBlinkingAndTheScreenSleepsUntilTheNextKey)
{
    const int flashTime = QApplication::cursorFlashTime();
    // Every wait in this test is a multiple of the flash time, and at zero the caret does not
    // blink at all.
    ASSERT_GT(flashTime, 0);
    // The application's rest, after a few blinks here instead of the desktop's ten seconds.
    CaretBlinkRest rest(std::chrono::milliseconds(3 * flashTime));
    show();
    auto* field = child<QLineEdit>("emailField");
    ASSERT_TRUE(field->hasFocus());
    // The rest begins after three flash times without a key: at a flash time of 1000 ms, after
    // about 3 seconds.
    ASSERT_TRUE(test::runEventsUntil([&] { return rest.isResting(); }));
    settle();
    // Installed on the field itself, and only once the rest has begun, so the blinks before it are
    // not counted.
    PaintedAreas painted(field);
    // Two blinks' time: nothing is painted at all.
    test::runEventsUntil([] { return false; }, 2 * flashTime + 200);
    EXPECT_TRUE(painted.areas.isEmpty()) << painted.areas.size() << " paints of a field left alone";

    // A key: the caret blinks again, with the desktop's own flash time.
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_FALSE(rest.isResting());
    // The rest works on the application-wide flash time, so ending it must put back exactly the
    // value read at the start.
    EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
    settle();
    // The typed letter causes a paint of its own. Letting it pass and clearing the list leaves the
    // next paint to the caret.
    painted.areas.clear();
    EXPECT_TRUE(test::runEventsUntil([&] { return !painted.areas.isEmpty(); }, 2 * flashTime))
        << "the caret did not blink again";
}

} // namespace
} // namespace vesper::ui
