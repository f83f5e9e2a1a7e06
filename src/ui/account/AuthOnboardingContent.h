#pragma once

#include "account/AccountUser.h"

#include <QString>

#include <optional>

namespace vesper::ui {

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

    bool operator==(const AuthOnboardingContent&) const = default;
};

/// The subtitle under the title for a state.
QString authOnboardingSubtitle(account::AuthState::Kind state);

AuthOnboardingContent authOnboardingContent(const account::AuthState& state,
                                            const std::optional<QString>& statusMessage, bool isBusy,
                                            bool isConfigured);

} // namespace vesper::ui
