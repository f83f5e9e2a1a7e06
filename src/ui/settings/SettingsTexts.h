#pragma once

#include "account/AccountUser.h"
#include "model/BlockModel.h"
#include "platform/Date.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesper::ui::settings {

/// The rule pause lengths offered, in minutes, in their order.
inline const QList<int> kDisableDurationOptions{5, 15, 30, 60};
/// The daily reset hours offered, in their order.
inline const QList<int> kResetHourOptions{0, 2, 4, 6, 8};

/// "5 minutes", "1 hour", otherwise "<n> min".
QString disableDurationLabel(int minutes);
/// Any hour of the day: "12am", "1am" … "11am", "12pm", "1pm" … "11pm".
QString resetHourLabel(int hour);
/// The reset row's detail: the fixed explanation, or while a change is pending (hour and instant both known) when
/// it applies and how to cancel it. The instant is shown in the locale's short date and time.
QString dailyResetDescription(const DayBoundarySettings& settings);

/// The outcome of deleting the NSFW history: nothing for a failure, otherwise the count deleted.
QString nsfwDeletionMessage(std::optional<qint64> deleted);
/// The outcome of a written export; counts grouped by the locale.
QString historyExportSuccessMessage(qint64 blockCount, qint64 dayCount);
/// "yyyy-MM-dd" of the instant in the system's time zone: the plain calendar date, whatever the reset hour.
QString historyExportDateStamp(Date now);
/// "Vesperan-History-<stamp>.csv".
QString historyExportFileName(Date now);

/// What the Account card shows: the signed-in content, or the signed-out information.
struct AccountCardContent
{
    bool signedIn = false;
    /// The display name when present and not empty (as it stands), else "Signed In".
    QString title;
    QString email;
    QList<account::LoginMethod> linkedMethods;
    /// Empty hides the whole link section.
    QList<account::LoginMethod> linkableMethods;
    /// Shown when present and not empty.
    std::optional<QString> status;
    bool busy = false;
    /// A sign-in or link waits for the browser: the card offers to stop waiting.
    bool awaitingBrowser = false;
    /// Said when no keyring keeps the sign-in beyond this run.
    std::optional<QString> keyringNotice;

    bool operator==(const AccountCardContent&) const = default;
};

AccountCardContent accountCardContent(const account::AuthState& state, const QList<account::LoginMethod>& linkable,
                                      const std::optional<QString>& statusMessage, bool busy);
/// The icon shown beside a sign-in method's name.
QString loginMethodIconName(account::LoginMethod method);

} // namespace vesper::ui::settings
