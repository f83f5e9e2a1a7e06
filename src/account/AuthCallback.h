#pragma once

#include "account/AuthConfig.h"
#include "account/SessionTokens.h"
#include "platform/Date.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace vesper::account {

/// The parameters of a callback URL: its query items, then the pieces of its fragment, which win. Within each, the
/// last occurrence of a name wins.
QHash<QString, QString> callbackParameters(const QUrl& url);

/// Whether the URL is the sign-in callback: its scheme and host are the configured ones, in any letter case.
bool isAuthCallbackURL(const AuthConfig& config, const QUrl& url);

/// An "expires_in" value: a finite number of seconds above 0, written in the C locale with nothing around it.
std::optional<double> callbackExpiresIn(const QString& text);

/// Why a callback is refused: the text the user sees.
struct CallbackRejection
{
    QString message;
};

/// What the callback's parameters say: the tokens to keep (expiring that many seconds after now), or why not.
/// The checks run in order: an error sent by the service, the access token, the refresh token, the expiry.
std::variant<SessionTokens, CallbackRejection> readCallbackTokens(const QHash<QString, QString>& parameters, Date now);

} // namespace vesper::account
