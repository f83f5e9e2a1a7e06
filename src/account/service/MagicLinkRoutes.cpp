// The e-mailed sign-in link: asked for with an address, handed to whoever delivers it.
#include "account/service/ServiceState.h"

#include <QJsonObject>

namespace vesper::accountservice {

namespace {

/// What a user may give as an address: printable ASCII with one "@" inside, since it is shown on the terminal.
bool isPlainEmailAddress(const QString& email)
{
    // "a@b" passes, while "@b", "a@" and "a@@b" fail.
    if (email.size() > 254 || email.count(u'@') != 1 || email.startsWith(u'@') || email.endsWith(u'@'))
        return false;
    // The range leaves out the space, control characters such as escape, and everything beyond
    // ASCII.
    for (const QChar c : email) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

} // namespace

AccountService::Reply AccountService::State::magicLinkRoute(const RouteCall& call)
{
    const RecordedRequest& request = call.request;
    const QJsonObject body = request.jsonBody();
    const QString email = body.value(QStringLiteral("email")).toString();
    if (email.isEmpty())
        return authError(400, QStringLiteral("An email address is required"));
    // With nobody to deliver a link, the answer is success before the address and redirect are
    // checked, and no user or token is made.
    if (!options.deliverMagicLink)
        return Reply::json(200, {});
    if (!isPlainEmailAddress(email))
        return authError(400, QStringLiteral("Unable to validate email address: invalid format"));
    // The query's redirect_to wins over the body's. It is decoded fully because the check compares
    // it with the callback URL as plain text.
    QString redirect = request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
    if (redirect.isEmpty())
        redirect = body.value(QStringLiteral("redirect_to")).toString();
    if (!isAllowedCallback(redirect))
        return authError(400, QStringLiteral("redirect_to is not an allowed callback URL"));
    // Passing no session id makes this a new sign-in. It comes after every check, so a refused
    // request leaves no user or token behind.
    const IssuedTokens tokens = issue(userWithEmail(email), options.tokenLifetime);
    // One call covers both the user and the tokens, before the link that carries them goes out.
    keepRecords();
    options.deliverMagicLink(email, QUrl(callbackWithTokens(tokens)));
    return Reply::json(200, {});
}

// Users are keyed by id, so the address is found by walking them all. The change stays in memory
// until the caller runs keepRecords().
QString AccountService::State::userWithEmail(const QString& email)
{
    for (ServiceUser& user : records.users) {
        if (user.email && user.email->compare(email, Qt::CaseInsensitive) == 0) {
            if (!user.providers.contains(u"email"))
                user.providers.append(QStringLiteral("email"));
            return user.id;
        }
    }
    const ServiceUser user{QStringLiteral("user-") + randomToken(8), email, {QStringLiteral("email")}, {}};
    records.users.insert(user.id, user);
    return user.id;
}

} // namespace vesper::accountservice
