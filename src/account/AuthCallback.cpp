/*
 * Turns the URL with which the browser returns into session tokens or into the text of a refusal.
 * isAuthCallbackURL decides whether a URL is a callback at all, callbackParameters flattens its
 * query and fragment into one table, and readCallbackTokens checks that table and stops at the
 * first problem. The last step never sees the URL, so the caller has to test the address itself
 * beforehand. The current time is passed in, and the only thing kept between calls is the C
 * locale.
 */
#include "account/AuthCallback.h"

#include "platform/PercentDecoding.h"

#include <QUrlQuery>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace vesper::account {

namespace {

/// The C locale, so that the decimal point is "." whatever the user's locale says.
locale_t cNumericLocale()
{
    // Created on the first call and kept for the life of the process, so it is never freed.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

QHash<QString, QString> callbackParameters(const QUrl& url)
{
    QHash<QString, QString> parameters;
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        parameters.insert(name, value);

    const QString fragment = url.fragment(QUrl::FullyDecoded);
    for (const QString& piece : fragment.split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" divides a piece: "a=b=c" gives the key "a" and the value "b=c". A
        // piece without one is a key with an empty value, and "=x" has no key and is skipped.
        const qsizetype equals = piece.indexOf(u'=');
        const QString key = equals < 0 ? piece : piece.left(equals);
        if (key.isEmpty())
            continue;
        QString value = equals < 0 ? QString() : piece.mid(equals + 1);
        value.replace(u'+', u' ');
        parameters.insert(key, platform::percentDecoded(value).value_or(value));
    }
    return parameters;
}

bool isAuthCallbackURL(const AuthConfig& config, const QUrl& url)
{
    // Without this test, an empty scheme or host in the configuration would match a URL that lacks
    // one.
    if (url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    return url.scheme().toLower() == config.callbackScheme.toLower() &&
           url.host().toLower() == config.callbackHost.toLower();
}

std::optional<double> callbackExpiresIn(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // strtod would skip leading blanks; the value must be the number alone.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cNumericLocale());
    // The number must reach the end of the text: "3600" passes, while "3600s" stops at the "s" and
    // is refused.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    // strtod also reads "inf" and "nan", and "1e999" overflows to infinity; no expiry can be
    // computed from these.
    if (!std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::variant<SessionTokens, CallbackRejection> readCallbackTokens(const QHash<QString, QString>& parameters, Date now)
{
    // The description is the better text when the service sends both.
    for (const QString& key : {QStringLiteral("error_description"), QStringLiteral("error")}) {
        // The presence of either key refuses the callback, even when tokens came along with it.
        if (const auto error = parameters.constFind(key); error != parameters.constEnd())
            return CallbackRejection{platform::percentDecoded(*error).value_or(*error)};
    }

    const auto accessToken = parameters.constFind(QStringLiteral("access_token"));
    if (accessToken == parameters.constEnd() || !isValidTokenText(*accessToken))
        return CallbackRejection{QStringLiteral("Auth callback contained an invalid access token.")};

    // A missing refresh token is accepted and stays empty, but one that is present and malformed
    // refuses the whole callback. The expiry below follows the same rule.
    std::optional<QString> refreshToken;
    if (const auto refresh = parameters.constFind(QStringLiteral("refresh_token")); refresh != parameters.constEnd()) {
        if (!isValidTokenText(*refresh))
            return CallbackRejection{QStringLiteral("Auth callback contained an invalid refresh token.")};
        refreshToken = *refresh;
    }

    std::optional<Date> expiresAt;
    if (const auto expires = parameters.constFind(QStringLiteral("expires_in")); expires != parameters.constEnd()) {
        const std::optional<double> seconds = callbackExpiresIn(*expires);
        if (!seconds)
            return CallbackRejection{QStringLiteral("Auth callback contained an invalid expiration time.")};
        // Counted from now rather than from when the token was issued: 3600 means one hour after
        // this reading.
        expiresAt = now + *seconds;
    }
    return SessionTokens{*accessToken, refreshToken, expiresAt};
}

} // namespace vesper::account
