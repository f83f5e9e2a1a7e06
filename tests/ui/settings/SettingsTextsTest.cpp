// The settings page's texts as plain functions: labels, descriptions, outcome messages and the account card's
// content, each over a table of the cases that matter.

#include "ui/settings/SettingsTexts.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesper::ui::settings {
namespace {

using account::AuthState;
using account::LoginMethod;
using account::UserRecord;

TEST(SettingsTexts, HoursAndDurationsAreLabelled)
{
    // The rows sit on the edges of the 12-hour clock: 0 must read 12am and not 0am, 12 turns to pm
    // without wrapping, and 13 is the first hour that has 12 taken off.
    const std::pair<int, const char*> hours[] = {{0, "12am"},  {2, "2am"},   {4, "4am"},  {6, "6am"},  {8, "8am"},
                                                 {11, "11am"}, {12, "12pm"}, {13, "1pm"}, {23, "11pm"}};
    for (const auto& [hour, label] : hours)
        EXPECT_EQ(resetHourLabel(hour), QString::fromLatin1(label)) << hour;

    // The wording is not uniform: 5 spells out "minutes", 15 and 30 use "min", and 60 changes unit
    // to "1 hour". One shared format for all durations would break a row here.
    const std::pair<int, const char*> durations[] = {{5, "5 minutes"}, {15, "15 min"}, {30, "30 min"}, {60, "1 hour"}};
    for (const auto& [minutes, label] : durations)
        EXPECT_EQ(disableDurationLabel(minutes), QString::fromLatin1(label)) << minutes;
}

TEST(SettingsTexts, ResetDescriptionNamesAPendingChangeOnlyWithItsInstant)
{
    // Fallback text, expected whenever the pending hour and its instant are not both present.
    const QString fixed =
        QStringLiteral("When usage limits, breaks, and daily stats roll over. Changes take 24 hours to take effect.");
    // 2025-03-06 14:00 UTC; the tests run in UTC with an English locale.
    const Date effective = Date::fromDateTime(QDateTime(QDate(2025, 3, 6), QTime(14, 0), QTimeZone::utc()));
    // The braces hold the current start hour, the pending hour and the instant the pending hour
    // takes over. With neither, only the hour, or only the instant, there is no complete change to
    // announce, so the text must not mention half of one.
    EXPECT_EQ(dailyResetDescription({4, std::nullopt, std::nullopt}), fixed);
    EXPECT_EQ(dailyResetDescription({4, 2, std::nullopt}), fixed);
    EXPECT_EQ(dailyResetDescription({4, std::nullopt, effective}), fixed);
    // With both parts present, the current hour appears twice, as the hour still in force and as
    // the one to pick again to cancel, while the pending hour appears once. Here that is 4am, 2am,
    // 4am.
    EXPECT_EQ(dailyResetDescription({4, 2, effective}),
              QStringLiteral("Still resetting at 4am. Switches to 2am on Mar 6, 2025 at 2:00 PM. Pick 4am again to "
                             "cancel."));
    // A start hour outside the choices still reads as an hour.
    EXPECT_EQ(dailyResetDescription({13, 0, effective}),
              QStringLiteral("Still resetting at 1pm. Switches to 12am on Mar 6, 2025 at 2:00 PM. Pick 1pm again to "
                             "cancel."));
}

TEST(SettingsTexts, OutcomeMessagesCountWithTheLocalesGrouping)
{
    // An absent count means the deletion failed, which must stay distinct from 0, a deletion that
    // ran and found nothing. 1 takes the singular, 2 the plural, and 1234 shows the group
    // separator.
    const std::pair<std::optional<qint64>, const char*> deletions[] = {
        {std::nullopt, "NSFW history could not be deleted."},
        {0, "No past NSFW history was found."},
        {1, "Deleted 1 NSFW session."},
        {2, "Deleted 2 NSFW sessions."},
        {1234, "Deleted 1,234 NSFW sessions."},
    };
    for (const auto& [count, message] : deletions)
        EXPECT_EQ(nsfwDeletionMessage(count), QString::fromLatin1(message));

    // Blocks and days choose singular or plural independently, which is why both 2 with 1 and 1
    // with 2 are listed. With 0 and 0 the message changes altogether, since the file then holds
    // just its header.
    const struct
    {
        qint64 blocks;
        qint64 days;
        const char* message;
    } exports[] = {
        {0, 0, "Exported the CSV header; no timeline history was found."},
        {1, 1, "Exported 1 condensed block across 1 day."},
        {2, 1, "Exported 2 condensed blocks across 1 day."},
        {1, 2, "Exported 1 condensed block across 2 days."},
        {1234, 1001, "Exported 1,234 condensed blocks across 1,001 days."},
    };
    for (const auto& c : exports)
        EXPECT_EQ(historyExportSuccessMessage(c.blocks, c.days), QString::fromLatin1(c.message));
}

TEST(SettingsTexts, TheExportFileIsNamedByThePlainCalendarDate)
{
    // Half past midnight: the usage day (reset at 4am) is still the 5th, the file is named for the 6th.
    const Date justAfterMidnight = Date::fromDateTime(QDateTime(QDate(2025, 3, 6), QTime(0, 30), QTimeZone::utc()));
    // Month and day are padded to two digits, so stamps have a fixed width and sort as text in
    // date order.
    EXPECT_EQ(historyExportDateStamp(justAfterMidnight), QStringLiteral("2025-03-06"));
    EXPECT_EQ(historyExportFileName(justAfterMidnight), QStringLiteral("Vesperan-History-2025-03-06.csv"));
}

TEST(SettingsTexts, AccountContentFollowsTheSessionState)
{
    // Neither of these is the method the test user signed in with, so the list seen in the content
    // can only come from this argument and not from the user record.
    const QList<LoginMethod> linkable{LoginMethod::google, LoginMethod::apple};
    // Varies just the name, keeping id, address and login method fixed, so a difference in title
    // between the signed-in rows comes from the name alone.
    const auto signedIn = [](std::optional<QString> name) {
        return AuthState::signedIn(UserRecord{"u", "ann@example.com", std::move(name), {LoginMethod::email}});
    };
    const struct
    {
        const char* name;
        AuthState state;
        bool signedIn;
        // A missing and an empty name both fall back to "Signed In", but a name of two spaces is
        // shown untouched: the check is for emptiness, without trimming. States without a user
        // have an empty title.
        const char* title;
    } cases[] = {
        {"named", signedIn(QStringLiteral("Ann")), true, "Ann"},
        {"no name", signedIn(std::nullopt), true, "Signed In"},
        {"empty name", signedIn(QString()), true, "Signed In"},
        {"blank name kept as it is", signedIn(QStringLiteral("  ")), true, "  "},
        {"launching", AuthState::launching(), false, ""},
        {"signing in", AuthState::signingIn(), false, ""},
        {"signed out", AuthState::signedOut(), false, ""},
    };
    for (const auto& c : cases) {
        const AccountCardContent content = accountCardContent(c.state, linkable, std::nullopt, false);
        EXPECT_EQ(content.signedIn, c.signedIn) << c.name;
        // QString compares null and empty strings as equal, so the empty titles match whether the
        // content holds a null string or an empty one.
        EXPECT_EQ(content.title, QString::fromLatin1(c.title)) << c.name;
        // The same linkable methods are passed in for every row, yet they may come back only for a
        // signed-in user. While launching, signing in or signed out there is no account to link
        // them to, so the list must be empty.
        EXPECT_EQ(content.linkableMethods, c.signedIn ? linkable : QList<LoginMethod>()) << c.name;
    }

    // A status line shows in either content, an empty one in neither.
    EXPECT_EQ(accountCardContent(AuthState::signedOut(), {}, QStringLiteral("Link failed."), false).status,
              QStringLiteral("Link failed."));
    // The status is given here, but as an empty string. It must come back as no value, so that a
    // caller testing has_value() does not reserve a line for nothing.
    EXPECT_FALSE(accountCardContent(signedIn(std::nullopt), linkable, QString(), false).status.has_value());
}

} // namespace
} // namespace vesper::ui::settings
