/*
 * Maps the account session's fields to the plain values the sign-in screen displays. No widget is
 * touched, so the mapping depends on its arguments alone.
 */
#include "ui/account/AuthOnboardingContent.h"

namespace vesper::ui {

QString authOnboardingSubtitle(account::AuthState::Kind state, bool serviceInApp)
{
    using Kind = account::AuthState::Kind;
    switch (state) {
    case Kind::launching:
        return QStringLiteral("Checking for an existing account session...");
    case Kind::signedOut:
        // The service inside the application keeps the account on this computer: nothing is synced.
        return serviceInApp ? kInAppSignedOutSubtitle
                            : QStringLiteral("Sign in once to sync your data and link multiple sign-in methods.");
    case Kind::signingIn:
        return QStringLiteral("Continue in your browser, then come back to Vesperan.");
    case Kind::signedIn:
        return QStringLiteral("Signed in.");
    }
    // Reached only by a value outside the four kinds. The switch has no default, so a compiler can
    // warn when a new kind lacks its text.
    return QString();
}

AuthOnboardingContent authOnboardingContent(const account::AuthState& state,
                                            const std::optional<QString>& statusMessage, bool isBusy, bool isConfigured,
                                            bool serviceInApp)
{
    using Kind = account::AuthState::Kind;
    AuthOnboardingContent content;
    content.subtitle = authOnboardingSubtitle(state.kind, serviceInApp);
    content.magicLinkNote = serviceInApp ? kInAppMagicLinkNote : kEmailedMagicLinkNote;
    content.showsSetupCard = !isConfigured;
    // A configured session that is busy gives false, as does an idle one without configuration.
    content.controlsEnabled = isConfigured && !isBusy;
    // An empty message counts as none: statusText stays unset, and the view then hides the whole
    // status box, its indicator included.
    if (statusMessage && !statusMessage->isEmpty())
        content.statusText = *statusMessage;
    // Something is under way: the session is busy, restoring, or waiting for the browser.
    const bool working = isBusy || state.kind == Kind::launching || state.kind == Kind::signingIn;
    // Independent of the text: a spinner may be chosen while no box shows it.
    content.indicator = working ? AuthOnboardingContent::Indicator::spinner : AuthOnboardingContent::Indicator::info;
    return content;
}

} // namespace vesper::ui
