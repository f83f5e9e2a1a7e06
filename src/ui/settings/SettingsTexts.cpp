/*
 * Turns settings values and account state into the wording of the settings page. It keeps no
 * state: results depend on the arguments and, in places, on the default locale and the system's
 * time zone. Small formatters feed larger ones, so an hour reads the same in the reset sentence as
 * on its own, and the export file name carries the same date stamp. The account function fills a
 * comparable value instead of a string.
 */
#include "ui/settings/SettingsTexts.h"

#include "model/TimeTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace vesper::ui::settings {

QString disableDurationLabel(int minutes)
{
    if (minutes == 5)
        return QStringLiteral("5 minutes");
    if (minutes == 60)
        return QStringLiteral("1 hour");
    // No plural or hour conversion happens here: 30 gives "30 min" and 120 would give "120 min".
    return QString::number(minutes) + QStringLiteral(" min");
}

QString resetHourLabel(int hour)
{
    if (hour == 0)
        return QStringLiteral("12am");
    if (hour == 12)
        return QStringLiteral("12pm");
    // Noon was taken out above, since it would come out as "0pm" here; 18 becomes "6pm".
    if (hour > 11)
        return QString::number(hour - 12) + QStringLiteral("pm");
    return QString::number(hour) + QStringLiteral("am");
}

QString dailyResetDescription(const DayBoundarySettings& settings)
{
    // Both values are dereferenced below, so one without the other still gets the fixed text.
    if (!settings.pendingStartHour || !settings.pendingEffectiveAt) {
        return QStringLiteral("When usage limits, breaks, and daily stats roll over. Changes take 24 hours to take "
                              "effect.");
    }
    const QLocale locale;
    // Date and time are both read from this one local value, so they agree even when the
    // conversion crosses midnight.
    const QDateTime effective = settings.pendingEffectiveAt->toDateTime().toLocalTime();
    // The abbreviated date ("Jun 12, 2024") with the short time.
    const QString when = locale.toString(effective.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
                         shortTimeText(effective.time(), locale);
    const QString current = resetHourLabel(static_cast<int>(settings.startHour));
    return QStringLiteral("Still resetting at ") + current + QStringLiteral(". Switches to ") +
           resetHourLabel(static_cast<int>(*settings.pendingStartHour)) + QStringLiteral(" on ") + when +
           QStringLiteral(". Pick ") + current + QStringLiteral(" again to cancel.");
}

QString nsfwDeletionMessage(std::optional<qint64> deleted)
{
    // A missing count means failure, while zero is a success that found nothing.
    if (!deleted)
        return QStringLiteral("NSFW history could not be deleted.");
    if (*deleted == 0)
        return QStringLiteral("No past NSFW history was found.");
    return QStringLiteral("Deleted ") + QLocale().toString(*deleted) + QStringLiteral(" NSFW ") +
           (*deleted == 1 ? QStringLiteral("session") : QStringLiteral("sessions")) + u'.';
}

QString historyExportSuccessMessage(qint64 blockCount, qint64 dayCount)
{
    // The block count alone decides this; the day count is ignored here.
    if (blockCount == 0)
        return QStringLiteral("Exported the CSV header; no timeline history was found.");
    const QLocale locale;
    return QStringLiteral("Exported ") + locale.toString(blockCount) + QStringLiteral(" condensed ") +
           (blockCount == 1 ? QStringLiteral("block") : QStringLiteral("blocks")) + QStringLiteral(" across ") +
           locale.toString(dayCount) + u' ' + (dayCount == 1 ? QStringLiteral("day") : QStringLiteral("days")) + u'.';
}

QString historyExportDateStamp(Date now)
{
    return now.toDateTime().toTimeZone(QTimeZone::systemTimeZone()).toString(QStringLiteral("yyyy-MM-dd"));
}

QString historyExportFileName(Date now)
{
    return QStringLiteral("Vesperan-History-") + historyExportDateStamp(now) + QStringLiteral(".csv");
}

AccountCardContent accountCardContent(const account::AuthState& state, const QList<account::LoginMethod>& linkable,
                                      const std::optional<QString>& statusMessage, bool busy)
{
    AccountCardContent content;
    content.busy = busy;
    if (statusMessage && !statusMessage->isEmpty())
        content.status = statusMessage;
    // Busy and status are already set, so a signed-out card still shows progress and messages. A
    // signed-in state without a user record also counts as signed out.
    if (!state.isSignedIn() || !state.user)
        return content;
    const account::UserRecord& user = *state.user;
    content.signedIn = true;
    content.title = user.displayName && !user.displayName->isEmpty() ? *user.displayName : QStringLiteral("Signed In");
    content.email = user.email;
    content.linkedMethods = user.linkedMethods;
    content.linkableMethods = linkable;
    return content;
}

QString loginMethodIconName(account::LoginMethod method)
{
    switch (method) {
    case account::LoginMethod::google:
        return QStringLiteral("letter-g-circle");
    case account::LoginMethod::apple:
        return QStringLiteral("apple-logo");
    case account::LoginMethod::email:
        return QStringLiteral("envelope");
    }
    // Reached only by a value outside the cases above; the empty string stands for no icon.
    return {};
}

} // namespace vesper::ui::settings
