/*
 * Decodes the JSON bodies of the account service's replies into plain structs. Each decoder parses
 * the body as one object and then picks its fields through a json::ObjectReader, with readIdentity
 * and readMetadata handling the nested parts of a user. The decoders leave a json::DecodingError
 * to their caller, whereas authErrorMessage catches it, because an error reply must yield a text
 * whatever its body holds.
 */
#include "account/AuthReplies.h"

#include "account/AuthErrors.h"
#include "platform/Json.h"

namespace vesper::account {

namespace {

// Only the provider is kept; UserRecord::fromUser matches it against the login methods.
SupabaseUser::Identity readIdentity(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return {reader.requiredString(QStringLiteral("provider"))};
}

// The three names stay separate because UserRecord::fromUser chooses by presence, where a blank
// name differs from a missing one.
SupabaseUser::UserMetadata readMetadata(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return {reader.optionalString(QStringLiteral("full_name")), reader.optionalString(QStringLiteral("name")),
            reader.optionalString(QStringLiteral("preferred_username"))};
}

/// The optional error texts of an error body; any key of the wrong type makes the body unreadable.
struct AuthErrorResponse
{
    std::optional<QString> message;
    std::optional<QString> error;
    std::optional<QString> errorDescription;
    std::optional<QString> msg;
};

AuthErrorResponse decodeErrorResponse(const QByteArray& body)
{
    const json::ObjectReader reader(json::parseObjectDocument(body), QString());
    // The members are filled by position and share one type, so a swapped pair would compile and
    // mix up the texts. Keep this order equal to the declaration.
    return {reader.optionalString(QStringLiteral("message")), reader.optionalString(QStringLiteral("error")),
            reader.optionalString(QStringLiteral("error_description")), reader.optionalString(QStringLiteral("msg"))};
}

} // namespace

SupabaseTokenResponse decodeTokenResponse(const QByteArray& body)
{
    const json::ObjectReader reader(json::parseObjectDocument(body), QString());
    return {reader.requiredString(QStringLiteral("access_token")),
            reader.optionalString(QStringLiteral("refresh_token")),
            reader.optionalDouble(QStringLiteral("expires_in"))};
}

SupabaseUser decodeUser(const QByteArray& body)
{
    const json::ObjectReader reader(json::parseObjectDocument(body), QString());
    SupabaseUser user;
    user.id = reader.requiredString(QStringLiteral("id"));
    user.email = reader.optionalString(QStringLiteral("email"));
    user.identities = reader.arrayOrEmpty(QStringLiteral("identities"), readIdentity);
    // Without metadata the user keeps a default-built one.
    if (const auto metadata = reader.optional(QStringLiteral("user_metadata"), readMetadata))
        user.userMetadata = *metadata;
    return user;
}

// The address is returned as plain text; whether it is a usable URL is not checked here.
AuthorizeURLPayload decodeAuthorizeURLPayload(const QByteArray& body)
{
    const json::ObjectReader reader(json::parseObjectDocument(body), QString());
    return {reader.requiredString(QStringLiteral("url"))};
}

QString authErrorMessage(const QByteArray& body, int statusCode)
{
    // A body that is not JSON, such as a gateway's HTML page, ends in the catch and gives, for
    // status 502, "Auth failed (HTTP 502).".
    try {
        const AuthErrorResponse response = decodeErrorResponse(body);
        // An empty text falls through to the next: an empty message with msg "Email taken" gives
        // "Email taken", even if error is also set.
        for (const std::optional<QString>& text :
             {response.message, response.errorDescription, response.msg, response.error}) {
            if (text && !text->isEmpty())
                return *text;
        }
    } catch (const json::DecodingError&) {
    }
    return QStringLiteral("Auth failed (HTTP %1).").arg(statusCode);
}

} // namespace vesper::account
