// The feedback sheet in the signed-in window, offscreen, against the loopback account service: opening from the
// sidebar and the header, the counter, sending with the form's keys, failures, one submission at a time and
// closing while sending.

#include "ui/help/FeedbackSheet.h"
#include "account/AccountFixture.h"
#include "support/EventWait.h"
#include "support/RequestsUnderWay.h"
#include "tracker/TrackerFixture.h"
#include "ui/help/FeedbackFlow.h"
#include "ui/help/HelpPresenter.h"
#include "ui/help/TutorialPresentation.h"
#include "ui/main/ContentView.h"
#include "ui/main/HeaderBar.h"
#include "ui/main/SidebarPanel.h"
#include "ui/widgets/CapsuleButton.h"

#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>

namespace vesper::ui {
namespace {

using Reply = test::LoopbackAccountService::Reply;
// Method and path together form the key under which the service queues replies and records
// requests, so both uses share this constant.
const QString kFeedbackRoute = QStringLiteral("POST functions/v1/feedback");

// The tests act on the real window and check three places: the widgets, the flow that holds the
// form's state, and the requests the service received. The helpers fetch the sheet anew at each
// call, because it is gone once closed.
class FeedbackSheetTest : public account::AccountFixture
{
protected:
    // The order follows the references: the window is built on the tracker, and the presenter on
    // the window. Signing in comes first, so the tests start with an account whose address the
    // form can offer.
    void SetUp() override
    {
        signIn();
        tracker = trackerFixture.makeTracker();
        view = std::make_unique<ContentView>(*tracker, *manager, trackerFixture.store.get());
        // No tutorial here: the video is never found.
        help = new HelpPresenter(*view, *manager, trackerFixture.store.get(),
                                 new TutorialPresentation(trackerFixture.store.get(), [] { return std::nullopt; }));
        view->resize(1200, 760);
        view->show();
        view->refreshNow();
    }

    FeedbackFlow& flow() { return help->feedback(); }
    // Null while no sheet is open. Call it again after anything that may close the sheet instead
    // of keeping the pointer.
    FeedbackSheet* sheet() { return help->feedbackSheet(); }

    // Opens through the header button, as a user would. The assertion needs a function returning
    // void, and its failure leaves just this helper, not the test that called it.
    void open()
    {
        QTest::mouseClick(view->header()->feedbackButton(), Qt::LeftButton);
        ASSERT_TRUE(sheet());
        sheet()->refreshNow();
    }
    // Replaces the editor's whole text in one step, unlike key presses, which add to it.
    void type(const QString& text)
    {
        sheet()->editor()->setPlainText(text);
        sheet()->refreshNow();
    }
    // The click itself may close the sheet, so the sheet is looked up again afterwards and
    // refreshed only if it is still there.
    void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        if (sheet())
            sheet()->refreshNow();
    }
    // Closing finishes through the event loop, so events are run for up to two seconds until the
    // presenter no longer has a sheet.
    bool sheetClosed()
    {
        return test::runEventsUntil([this] { return sheet() == nullptr; }, 2000);
    }

    // Members are destroyed in reverse order: the window goes before the tracker it refers to, and
    // both go before the fixture that holds the store.
    test::TrackerFixture trackerFixture;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<ContentView> view;
    HelpPresenter* help = nullptr;
};

TEST_F(FeedbackSheetTest, OpensOnAnEmptyFormFromTheSidebarAndTheHeader)
{
    EXPECT_EQ(HelpPresenter::of(*view), help);
    view->model().toggleSidebar();
    view->refreshNow();
    // The row is found by its text. It stays null if no row carries that text, and the assertion
    // below stops the test before the click.
    SidebarRow* sendFeedback = nullptr;
    for (SidebarRow* row : view->sidebar()->findChildren<SidebarRow*>())
        if (row->text() == "Send Feedback")
            sendFeedback = row;
    ASSERT_TRUE(sendFeedback);
    QTest::mouseClick(sendFeedback, Qt::LeftButton);
    ASSERT_TRUE(sheet());
    sheet()->refreshNow();
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_TRUE(sheet()->isModal());
    EXPECT_EQ(sheet()->counter()->text(), "0/2000");
    EXPECT_FALSE(sheet()->sendButton()->isEnabled());
    EXPECT_EQ(sheet()->sendButton()->text(), "Send Feedback");
    EXPECT_TRUE(sheet()->placeholder()->isVisible());
    EXPECT_EQ(sheet()->placeholder()->text(), "Share anything that's on your mind...");
    EXPECT_TRUE(sheet()->includeEmailRow()->isVisible());
    EXPECT_EQ(sheet()->emailAddress()->text(), "ann@example.com");
    EXPECT_TRUE(sheet()->includeEmailSwitch()->isChecked());
    EXPECT_FALSE(sheet()->errorRow()->isVisible());
    EXPECT_GE(sheet()->width(), 560);
    EXPECT_GE(sheet()->height(), 560);

    // A pill picks the category and the placeholder follows it.
    click(sheet()->pill(FeedbackCategory::bug));
    // The choice is checked in the flow, which holds the state, and then in the placeholder, which
    // follows from it.
    EXPECT_EQ(flow().feedbackCategory(), FeedbackCategory::bug);
    EXPECT_EQ(sheet()->placeholder()->text(), "What went wrong? Steps to reproduce are especially helpful.");
    // A text of blanks hides the placeholder and still cannot be sent.
    type(QStringLiteral("  \n "));
    EXPECT_FALSE(sheet()->placeholder()->isVisible());
    // Two spaces, a line break and a space make 4.
    EXPECT_EQ(sheet()->counter()->text(), "4/2000");
    EXPECT_FALSE(sheet()->sendButton()->isEnabled());

    click(sheet()->cancelButton());
    ASSERT_TRUE(sheetClosed());
    // Closing cleared the form, and the header opens it afresh.
    open();
    // The flow outlives the sheet, so an empty editor alone would not prove the reset. The stored
    // text and category must be cleared too.
    EXPECT_EQ(flow().feedbackText(), "");
    EXPECT_EQ(flow().feedbackCategory(), FeedbackCategory::general);
    EXPECT_TRUE(sheet()->editor()->toPlainText().isEmpty());
    click(sheet()->closeButton());
    EXPECT_TRUE(sheetClosed());
}

TEST_F(FeedbackSheetTest, OneScalarOverTheLimitTurnsTheCounterRedAndStopsSending)
{
    open();
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    // A thousand flags are 2000 scalars but 4000 UTF-16 units, so reaching the limit exactly also
    // shows that the sheet counts scalars.
    type(flag.repeated(1000));
    EXPECT_EQ(sheet()->counter()->text(), "2000/2000");
    EXPECT_FALSE(sheet()->content().counterOverLimit);
    EXPECT_TRUE(sheet()->sendButton()->isEnabled());
    type(flag.repeated(1000) + u'!');
    EXPECT_EQ(sheet()->counter()->text(), "2001/2000");
    EXPECT_TRUE(sheet()->content().counterOverLimit);
    // Just the red, green and blue parts are compared, which leaves the opacity open.
    EXPECT_TRUE(sheet()->counter()->styleSheet().contains("rgba(255, 59, 48"));
    EXPECT_FALSE(sheet()->sendButton()->isEnabled());
    // The editor keeps what goes past the limit.
    EXPECT_EQ(sheet()->editor()->toPlainText().size(), 4001);
    // Pressed anyway, the operation refuses too: nothing is sent.
    flow().submitFeedback();
    EXPECT_FALSE(flow().feedbackIsSubmitting());
    // Two checks for one claim: no request is on its way in the transport, and none has reached
    // the service.
    EXPECT_EQ(test::requestsUnderWay(manager->transport()), 0);
    EXPECT_TRUE(service.requests(kFeedbackRoute).isEmpty());
}

TEST_F(FeedbackSheetTest, SendPostsTheTrimmedTextWithTheFormsKeysAndThanks)
{
    open();
    click(sheet()->pill(FeedbackCategory::featureRequest));
    // The editor is a scroll area and receives mouse input on its viewport, so the click goes
    // there.
    QTest::mouseClick(sheet()->editor()->viewport(), Qt::LeftButton);
    QTest::keyClicks(sheet()->editor(), QStringLiteral("  Weekly summary, please"));
    // The trailing space and line break, like the leading spaces, are there to be trimmed. The
    // flow must keep them as typed, while the message sent must not contain them.
    QTest::keyClick(sheet()->editor(), Qt::Key_Space);
    QTest::keyClick(sheet()->editor(), Qt::Key_Return);
    sheet()->refreshNow();
    EXPECT_EQ(flow().feedbackText(), "  Weekly summary, please \n");
    // The switch starts on, so turning it off makes the false in the request evidence that the
    // choice was passed on.
    click(sheet()->includeEmailSwitch());
    EXPECT_FALSE(flow().feedbackIncludeEmail());

    Reply held = Reply::json(200, {{"ok", true}});
    // A held reply keeps the request open until it is released, which gives the test time to look
    // at the sheet while it is sending. It must be queued before the click.
    held.hold = true;
    service.enqueue(kFeedbackRoute, held);
    click(sheet()->sendButton());
    ASSERT_TRUE(test::runEventsUntil([this] { return service.heldCount() == 1; }));
    sheet()->refreshNow();
    // Sending: the sheet cannot be closed, the text stays editable.
    EXPECT_EQ(sheet()->sendButton()->text(), "Sending...");
    EXPECT_FALSE(sheet()->sendButton()->isEnabled());
    EXPECT_FALSE(sheet()->cancelButton()->isEnabled());
    EXPECT_FALSE(sheet()->closeButton()->isEnabled());
    EXPECT_TRUE(sheet()->editor()->isEnabled());
    // Escape and a direct reject() are tried in addition to the disabled buttons. Pending events
    // are then run, so that a close that was merely delayed would show up before the sheet is
    // checked.
    QTest::keyClick(sheet(), Qt::Key_Escape);
    sheet()->reject();
    test::handlePendingEvents();
    ASSERT_TRUE(sheet());
    EXPECT_TRUE(flow().isFeedbackSheetPresented());

    service.releaseHeldReplies();
    ASSERT_TRUE(test::runEventsUntil([this] { return flow().feedbackDidSubmit(); }));
    sheet()->refreshNow();
    // Page 0 is the form and page 1 the thank-you state.
    EXPECT_EQ(sheet()->pages()->currentIndex(), 1);
    EXPECT_FALSE(flow().feedbackIsSubmitting());

    const auto requests = service.requests(kFeedbackRoute);
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject body = requests[0].jsonBody();
    // QJsonObject returns its keys sorted, so the list is in alphabetical order. Comparing the
    // whole list also proves that no other field is sent; the address itself is not among them.
    EXPECT_EQ(body.keys(), (QStringList{"app_version", "category", "include_email", "message"}));
    EXPECT_EQ(body.value("category").toString(), "Feature request");
    EXPECT_EQ(body.value("message").toString(), "Weekly summary, please");
    // Compared as a JSON value because toBool() would also return false for a missing or wrongly
    // typed field.
    EXPECT_EQ(body.value("include_email"), QJsonValue(false));
    EXPECT_TRUE(body.value("app_version").isString());
    EXPECT_TRUE(requests[0].headers.value("authorization").startsWith("Bearer "));

    // "Done" closes the thank-you state, and the next opening is the form again.
    click(sheet()->doneButton());
    ASSERT_TRUE(sheetClosed());
    open();
    EXPECT_EQ(sheet()->pages()->currentIndex(), 0);
    // The switch was turned off for the last message. Closing the sheet sets it back to on, so
    // that choice does not carry over to the next one.
    EXPECT_TRUE(flow().feedbackIncludeEmail());
    EXPECT_EQ(flow().feedbackCategory(), FeedbackCategory::general);
}

TEST_F(FeedbackSheetTest, AFailureShowsItsTextAndASecondTryClearsItFirst)
{
    open();
    type(QStringLiteral("It crashed"));
    service.enqueue(kFeedbackRoute, Reply::json(500, {{"message", "Feedback is resting."}}));
    click(sheet()->sendButton());
    ASSERT_TRUE(test::runEventsUntil([this] { return flow().feedbackSubmissionError().has_value(); }));
    sheet()->refreshNow();
    EXPECT_TRUE(sheet()->errorRow()->isVisible());
    EXPECT_EQ(sheet()->errorText()->text(), "Feedback is resting.");
    // The text comes from the service's reply, so the label must show it literally and not
    // interpret markup in it.
    EXPECT_EQ(sheet()->errorText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet()->pages()->currentIndex(), 0);
    // The form stays as it was, ready to send again.
    EXPECT_EQ(flow().feedbackText(), "It crashed");
    EXPECT_TRUE(sheet()->sendButton()->isEnabled());

    // This reply carries no message, so the form falls back to a text built from the status code,
    // checked at the end.
    Reply held = Reply::json(500, {});
    held.hold = true;
    service.enqueue(kFeedbackRoute, held);
    click(sheet()->sendButton());
    // Checked while the second reply is still held: the old error must vanish when the new attempt
    // starts, not when its answer arrives. The later wait for an error depends on this too, since
    // a leftover error would end it at once.
    EXPECT_FALSE(sheet()->errorRow()->isVisible());
    ASSERT_TRUE(test::runEventsUntil([this] { return service.heldCount() == 1; }));
    service.releaseHeldReplies();
    ASSERT_TRUE(test::runEventsUntil([this] { return flow().feedbackSubmissionError().has_value(); }));
    EXPECT_EQ(flow().feedbackSubmissionError(), "Auth failed (HTTP 500).");
}

TEST_F(FeedbackSheetTest, ClickingSendTwiceSendsOnce)
{
    open();
    type(QStringLiteral("Twice?"));
    Reply held = Reply::json(200, {});
    held.hold = true;
    service.enqueue(kFeedbackRoute, held);
    // Calling the operation directly bypasses the button's disabled state, so the second call must
    // be stopped by the flow itself. The click that follows tests the button as well.
    flow().submitFeedback();
    flow().submitFeedback();
    click(sheet()->sendButton());
    ASSERT_TRUE(test::runEventsUntil([this] { return service.heldCount() == 1; }));
    service.releaseHeldReplies();
    ASSERT_TRUE(test::runEventsUntil([this] { return flow().feedbackDidSubmit(); }));
    EXPECT_EQ(service.requests(kFeedbackRoute).size(), 1);
}

TEST_F(FeedbackSheetTest, ASubmissionWhoseSheetWentAwayWritesNothing)
{
    open();
    type(QStringLiteral("Gone before the answer"));
    // A category other than the default, so that the reset after closing can be seen.
    flow().setFeedbackCategory(FeedbackCategory::bug);
    // A failure with a text of its own is the telling case: if the late answer were still handled,
    // the flow would hold an error.
    Reply held = Reply::json(500, {{"message", "late"}});
    held.hold = true;
    service.enqueue(kFeedbackRoute, held);
    click(sheet()->sendButton());
    ASSERT_TRUE(test::runEventsUntil([this] { return service.heldCount() == 1; }));
    EXPECT_TRUE(flow().hasSubmissionTask());
    // The application closes the sheet while the request runs, as when it quits: a refusal would stop the quit.
    EXPECT_TRUE(sheet()->close());
    // Unlike Escape and reject(), which are refused while sending, close() goes through. It must
    // also end the submission, so the flow has neither a task nor a sending state afterwards.
    ASSERT_TRUE(sheetClosed());
    EXPECT_FALSE(flow().hasSubmissionTask());
    EXPECT_FALSE(flow().feedbackIsSubmitting());
    // The answer that comes after all is ignored.
    service.releaseHeldReplies();
    // The checks below expect that nothing happened, so they mean something only once the answer
    // has had its chance. The test waits for the transport to finish and then runs the events
    // still pending.
    ASSERT_TRUE(test::runEventsUntil([this] { return test::requestsUnderWay(manager->transport()) == 0; }));
    test::handlePendingEvents();
    EXPECT_FALSE(flow().feedbackSubmissionError().has_value());
    EXPECT_FALSE(flow().feedbackDidSubmit());

    open();
    EXPECT_EQ(flow().feedbackText(), "");
    EXPECT_EQ(flow().feedbackCategory(), FeedbackCategory::general);
    EXPECT_TRUE(flow().feedbackIncludeEmail());
    EXPECT_FALSE(sheet()->errorRow()->isVisible());
    EXPECT_EQ(sheet()->pages()->currentIndex(), 0);
}

TEST_F(FeedbackSheetTest, WithoutASignedInAccountTheFormHasNoAddress)
{
    manager->clearLocalSession();
    // The rest of the test relies on being signed out, so it stops here if clearing the session
    // had no effect.
    ASSERT_FALSE(manager->state().isSignedIn());
    EXPECT_EQ(flow().userEmail(), std::nullopt);
    // Set before the sheet opens: opening leaves the value alone and hiding the row doesn't change
    // it. The reset to on belongs to closing.
    flow().setFeedbackIncludeEmail(false);
    open();
    EXPECT_FALSE(sheet()->includeEmailRow()->isVisible());
    // The switch's value is kept as it was.
    EXPECT_FALSE(flow().feedbackIncludeEmail());
    // Sending without a session fails in the form, not silently.
    type(QStringLiteral("Hello"));
    // No reply is queued, because no request may reach the service. The error has to come from the
    // missing session, and the last check confirms that nothing was posted.
    click(sheet()->sendButton());
    ASSERT_TRUE(test::runEventsUntil([this] { return flow().feedbackSubmissionError().has_value(); }));
    EXPECT_FALSE(flow().feedbackSubmissionError()->isEmpty());
    EXPECT_TRUE(service.requests(kFeedbackRoute).isEmpty());
}

} // namespace
} // namespace vesper::ui
