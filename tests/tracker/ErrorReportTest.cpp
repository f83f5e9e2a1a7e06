/*
 * Checks the two parts of the error banner: one message, which a successful reload clears unless
 * it was kept by the handler still running, and a list of notices, which outlasts reloads until
 * dismissed or withdrawn. Each test gives its ErrorReport the publisher of a RecordedFields, so it
 * can read both the resulting text and the fields announced as changed. Taking the recorded fields
 * also empties the record, so the place of each take() decides which calls an expectation covers.
 */
#include "tracker/CollaboratorHarness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesper;
using namespace vesper::test::collaborators;
using tracker::ErrorReport;

namespace {

const QString kSaveFailure = QStringLiteral("Saving usage failed: SQLite execution failed: disk is full");

} // namespace

TEST(ErrorReport, AnnouncesTheBannerTextOnlyWhenItChanges)
{
    RecordedFields fields;
    ErrorReport report(fields.publisher());
    report.show(QStringLiteral("first"));
    report.show(QStringLiteral("first"));
    EXPECT_EQ(report.message(), QStringLiteral("first"));
    report.show(QStringLiteral("second"));
    report.show(std::nullopt);
    report.show(std::nullopt);
    EXPECT_EQ(report.message(), std::nullopt);
    // Five calls leave three announcements: nothing to "first", "first" to "second", and "second"
    // to nothing. The two repeated calls add none.
    EXPECT_EQ(fields.take(), (QList<Field>{Field::ErrorMessage, Field::ErrorMessage, Field::ErrorMessage}));

    // A reload with nothing to keep and nothing shown changes nothing.
    report.afterSuccessfulReload();
    EXPECT_TRUE(fields.take().isEmpty());
}

TEST(ErrorReport, KeepsAFailureThroughAReloadOnlyWithinTheHandlerThatReportedIt)
{
    struct Case
    {
        const char* name;
        // Gets a fresh report for each row, so the row itself must open and close the handler
        // scopes it needs.
        std::function<void(ErrorReport&)> run;
        // The message right after run returns, when the row's scopes have already been destroyed.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"kept failure, reload in the same handler",
         [](ErrorReport& report) {
             // The scope lives to the end of the lambda, so the reload below still runs inside the
             // handler that reported the failure.
             ErrorReport::HandlerScope scope(report);
             report.showKeptThroughReload(kSaveFailure);
             report.afterSuccessfulReload();
         },
         kSaveFailure},
        {"kept failure, reload in an inner handler of the same one",
         [](ErrorReport& report) {
             ErrorReport::HandlerScope outer(report);
             {
                 // Scopes nest. The end of the inner one must not drop the kept failure, because
                 // the outer handler has yet to do its reload.
                 ErrorReport::HandlerScope inner(report);
                 report.showKeptThroughReload(kSaveFailure);
             }
             report.afterSuccessfulReload();
         },
         kSaveFailure},
        {"kept failure, reload in the next handler",
         [](ErrorReport& report) {
             {
                 // The closing brace ends the only open handler, and with it the protection of the
                 // failure. The text itself still stands until the reload under the second scope
                 // clears it.
                 ErrorReport::HandlerScope first(report);
                 report.showKeptThroughReload(kSaveFailure);
             }
             ErrorReport::HandlerScope second(report);
             report.afterSuccessfulReload();
         },
         std::nullopt},
        {"plain failure, reload in the same handler",
         [](ErrorReport& report) {
             ErrorReport::HandlerScope scope(report);
             // A plain show does not mark the text as kept, so even a reload within the same scope
             // removes it.
             report.show(kSaveFailure);
             report.afterSuccessfulReload();
         },
         std::nullopt},
        {"kept failure outside any handler is not kept past its own reload",
         [](ErrorReport& report) {
             // With no scope open there is no handler whose end could release the text, so the
             // very next reload clears it.
             report.showKeptThroughReload(kSaveFailure);
             report.afterSuccessfulReload();
         },
         std::nullopt},
        {"a later failure of the same handler, then its reload",
         [](ErrorReport& report) {
             ErrorReport::HandlerScope scope(report);
             report.showKeptThroughReload(kSaveFailure);
             // This replaces the kept text on the banner but does not cancel the keeping: the
             // reload below removes the loading failure and brings the save failure back.
             report.show(QStringLiteral("Loading usage failed: busy"));
             report.afterSuccessfulReload();
         },
         kSaveFailure},
    };
    for (const Case& testCase : cases) {
        RecordedFields fields;
        ErrorReport report(fields.publisher());
        testCase.run(report);
        EXPECT_EQ(report.message(), testCase.expected) << testCase.name;
        // Once every handler has ended, the next reload clears the banner.
        report.afterSuccessfulReload();
        EXPECT_EQ(report.message(), std::nullopt) << testCase.name;
    }
}

TEST(ErrorReport, ASettingsWriteThatSucceedsTakesBackOnlyAFailedSettingsWrite)
{
    RecordedFields fields;
    ErrorReport report(fields.publisher());
    // The caller passes only the reason; the report puts "Saving settings failed: " in front of
    // it.
    report.reportSettingsWrite(QStringLiteral("the settings file cannot be written."));
    EXPECT_EQ(report.message(), QStringLiteral("Saving settings failed: the settings file cannot be written."));
    // No value stands for a write that succeeded. It clears the banner here because the message
    // shown came from a failed settings write.
    report.reportSettingsWrite(std::nullopt);
    EXPECT_EQ(report.message(), std::nullopt);

    // Another failure stands until something about it changes.
    report.show(kSaveFailure);
    report.reportSettingsWrite(std::nullopt);
    EXPECT_EQ(report.message(), kSaveFailure);
}

TEST(ErrorReport, NoticesAreAddedAfterTheBannersTextOneALine)
{
    struct Case
    {
        const char* name;
        std::optional<QString> shown;
        QStringList notices;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"after the text shown",
         QStringLiteral("shown"),
         {QStringLiteral("one"), QStringLiteral("two")},
         QStringLiteral("shown\none\ntwo")},
        {"on an empty banner",
         std::nullopt,
         {QStringLiteral("one"), QStringLiteral("two")},
         QStringLiteral("one\ntwo")},
        {"none to add", QStringLiteral("shown"), {}, QStringLiteral("shown")},
        {"none to add on an empty banner", std::nullopt, {}, std::nullopt},
    };
    for (const Case& testCase : cases) {
        RecordedFields fields;
        ErrorReport report(fields.publisher());
        report.show(testCase.shown);
        report.addNotices(testCase.notices);
        // The banner text is put together from message and notices, while message() still returns
        // only what was shown. With neither present the result is no value, not an empty string.
        EXPECT_EQ(report.bannerText(), testCase.expected) << testCase.name;
        EXPECT_EQ(report.message(), testCase.shown) << testCase.name;
    }
}

TEST(ErrorReport, ANoticeStandsThroughReloadsAndTheMessagesClearingUntilDismissedOrWithdrawn)
{
    const QString settingsNotice = QStringLiteral("The settings file could not be read completely; a copy was kept.");
    const QString agentNotice = QStringLiteral("Vesperan cannot restart itself after it is ended on this desktop.");
    struct Case
    {
        const char* name;
        std::function<void(ErrorReport&)> run;
        // The notices left after run. The rows either keep both or lose at least one, which is why
        // a size other than two can stand for "changed" in the check further down.
        QStringList expected;
    };
    const Case cases[] = {
        {"reloads in, after and outside a handler",
         [&](ErrorReport& report) {
             {
                 ErrorReport::HandlerScope scope(report);
                 report.afterSuccessfulReload();
             }
             report.afterSuccessfulReload();
             ErrorReport::HandlerScope next(report);
             report.afterSuccessfulReload();
         },
         {settingsNotice, agentNotice}},
        {"a reload failure that a later reload mends",
         [&](ErrorReport& report) {
             report.show(QStringLiteral("Loading usage failed: busy"));
             report.afterSuccessfulReload();
         },
         {settingsNotice, agentNotice}},
        {"the message cleared, as the window does a few seconds after showing it",
         [&](ErrorReport& report) { report.show(std::nullopt); },
         {settingsNotice, agentNotice}},
        {"the same notices said again",
         [&](ErrorReport& report) {
             // Texts already on the list are neither added twice nor moved, so the original order
             // survives although this call names them in another.
             report.addNotices({agentNotice, settingsNotice, agentNotice});
         },
         {settingsNotice, agentNotice}},
        {"one withdrawn, as its cause is gone",
         [&](ErrorReport& report) {
             // The same text was already added without a cause. Raising it under one ties the
             // standing notice to that cause, so withdrawing the cause removes it; withdrawing a
             // cause that was never raised does nothing.
             report.raiseNotice(QStringLiteral("relaunch-agent"), agentNotice);
             report.withdrawCause(QStringLiteral("relaunch-agent"));
             report.withdrawCause(QStringLiteral("never raised"));
         },
         {settingsNotice}},
        {"the banner dismissed", [](ErrorReport& report) { report.dismiss(); }, {}},
    };
    for (const Case& testCase : cases) {
        RecordedFields fields;
        ErrorReport report(fields.publisher());
        report.show(QStringLiteral("Adult site list is empty."));
        report.addNotices({settingsNotice, agentNotice});
        // Two notices added in one call make one announcement. Taking the fields here also keeps
        // the setup out of the check made after run.
        EXPECT_EQ(fields.take(), (QList<Field>{Field::ErrorMessage, Field::ErrorNotices})) << testCase.name;
        testCase.run(report);
        EXPECT_EQ(report.notices(), testCase.expected) << testCase.name;
        // Announced only when they changed.
        EXPECT_EQ(fields.take().contains(Field::ErrorNotices), report.notices().size() != 2) << testCase.name;
        const QStringList shown = report.bannerText().value_or(QString()).split(u'\n', Qt::SkipEmptyParts);
        // The message, when there is one, is the first line and is skipped, so that only the
        // notice lines are compared.
        EXPECT_EQ(shown.mid(report.message() ? 1 : 0), testCase.expected) << testCase.name;
    }
}
