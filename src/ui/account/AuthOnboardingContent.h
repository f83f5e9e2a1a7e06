#pragma once

#include "account/AccountUser.h"

#include <QString>

#include <optional>

namespace vesper::ui {

inline const QString kEmailedMagicLinkNote =
    QStringLiteral("We’ll email a secure sign-in link. Open it on this computer to finish.");
/// With the account service inside the application, "Send Magic Link" signs in here at once.
inline const QString kInAppMagicLinkNote =
    QStringLiteral("No e-mail is sent: the sign-in link opens Vesperan on this computer at once.");
inline const QString kInAppSignedOutSubtitle =
    QStringLiteral("Sign in to use the Block Agent. Your account stays on this computer.");

/// What the sign-in screen shows for the account session's fields.
struct AuthOnboardingContent
{
    enum class Indicator { spinner, info };

    QString subtitle;
    /// The card that explains a missing configuration.
    bool showsSetupCard = false;
    /// The two provider buttons, the e-mail field and "Send Magic Link".
    bool controlsEnabled = false;
    /// The status box's text; nothing (no box) when the session has no text or an empty one.
    std::optional<QString> statusText;
    Indicator indicator = Indicator::info;
    /// The line under the e-mail field: what "Send Magic Link" does.
    QString magicLinkNote = kEmailedMagicLinkNote;

    bool operator==(const AuthOnboardingContent&) const = default;
};

/// The subtitle under the title for a state; serviceInApp: the account service runs inside the application.
QString authOnboardingSubtitle(account::AuthState::Kind state, bool serviceInApp = false);

AuthOnboardingContent authOnboardingContent(const account::AuthState& state,
                                            const std::optional<QString>& statusMessage, bool isBusy, bool isConfigured,
                                            bool serviceInApp = false);

} // namespace vesper::ui
