// The browser's pages: the provider's sign-in page, the one-time address that leads to it, and the page that links
// a provider to the signed-in user.
#include "account/service/ServiceState.h"

#include "platform/CodeChallenge.h"

#include <QUrlQuery>

#include <algorithm>

namespace vesper::accountservice {

namespace {

/// The form of an S256 code challenge: 43 characters of the URL-safe base64 alphabet.
bool isS256Challenge(const QString& text)
{
    return text.size() == 43 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                      c == u'_';
           });
}

/// The page the browser shows at the end of a provider's sign-in: it hands the callback to the application (the
/// browser asks the desktop to open it, and the user may still refuse), so it says what is left and how to retry.
AccountService::Reply signedInPage(const QString& callback)
{
    const QString link = callback.toHtmlEscaped();
    AccountService::Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                "<meta http-equiv=\"refresh\" content=\"0;url=%1\"><title>Vesperan</title></head>\n"
                                "<body><p>Vesperan finishes signing in once your browser opens this link in "
                                "it. If the browser asks whether to open Vesperan, allow it.</p>\n"
                                "<p><a href=\"%1\">Open Vesperan</a></p>\n"
                                "<p>Not signed in? Choose Open Vesperan above to try again, or start the "
                                "sign-in again in Vesperan.</p></body></html>\n")
                     .arg(link)
                     .toUtf8();
    return reply;
}

/// What the browser is shown where its sign-in cannot go on: in words, with what the user can do.
AccountService::Reply browserNotice(int status, const QString& text)
{
    AccountService::Reply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.headers = {{"Cache-Control", "no-store"}};
    reply.body = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vesperan</title></head>\n"
                                "<body><p>%1</p></body></html>\n")
                     .arg(text.toHtmlEscaped())
                     .toUtf8();
    return reply;
}

const QString kSignInOverNotice =
    QStringLiteral("This sign-in is over, or the page belongs to another one. Go back to Vesperan and start the "
                   "sign-in again.");
const QString kAddressUsedNotice = QStringLiteral(
    "This sign-in link was already used, so it cannot finish a sign-in. Go back to Vesperan and choose Try Again.");
/// What the application is told when that happens.
const QString kAddressUsedReport =
    QStringLiteral("The browser's sign-in link was already used, so this sign-in cannot finish.");

} // namespace

AccountService::Reply AccountService::State::authorizeRoute(const RouteCall& call)
{
    // The provider's page signs a user in at once: the local user of that provider, or, at the end of a link, the
    // user who asked, now with that provider too. Anyone can open it, so it hands out no tokens and makes no record:
    // its callback carries a code that only the holder of the verifier of the sign-in's challenge can redeem, and
    // only at the application's own callback.
    const RecordedRequest& request = call.request;
    const QString provider = request.query.queryItemValue(QStringLiteral("provider"));
    const QString redirect = request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
    const QString challenge = request.query.queryItemValue(QStringLiteral("code_challenge"));
    if (provider != u"google" && provider != u"apple")
        return authError(400, QStringLiteral("Unsupported provider: provider is not enabled"));
    if (!isAllowedCallbackWithQuery(redirect))
        return authError(400, QStringLiteral("redirect_to is not an allowed callback URL"));
    if (request.query.queryItemValue(QStringLiteral("code_challenge_method")).toLower() != u"s256" ||
        !isS256Challenge(challenge))
        return authError(400, QStringLiteral("A code challenge (S256) is required"));
    const QString link = request.query.queryItemValue(QStringLiteral("link"));
    // In the application's own process the page belongs to the one sign-in that waits for it: asked for another
    // provider, challenge or link, it makes no code, so nobody else's asking reaches that sign-in.
    if (options.browserPageOnly && (!openPage || provider != openPage->page.provider || link != openPage->link ||
                                    !platform::sameSecretText(challenge, openPage->page.codeChallenge)))
        return browserNotice(403, kSignInOverNotice);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    pendingCodes.removeIf([&](const auto& entry) { return entry.value().at.secsTo(now) > kCodeLifetime; });
    if (!makeRoomForACode())
        return authError(429, QStringLiteral("Too many sign-ins are waiting; try again in a few minutes."));
    const QString linkingUser = linkRequests.take(link);
    const QString code = randomToken(16);
    pendingCodes.insert(
        tokenDigest(code),
        {challenge, linkingUser.isEmpty() ? QStringLiteral("user-") + provider : linkingUser, provider, now});
    QUrl callback(redirect);
    QUrlQuery query(callback);
    query.addQueryItem(QStringLiteral("code"), code);
    callback.setQuery(query);
    return signedInPage(callback.toString(QUrl::FullyEncoded));
}

AccountService::Reply AccountService::State::pageEntryRoute(const RouteCall& call)
{
    // The one-time address of the open sign-in: once, it sends the browser on to the sign-in's page.
    if (!openPage || !platform::sameSecretText(call.request.path, openPage->entryPath))
        return browserNotice(404, kSignInOverNotice);
    if (openPage->entryUsed) {
        // Followed before, by whatever asked first: this browser gets no page, and the sign-in cannot finish
        // through it, so the application stops waiting and says so.
        if (openPage->page.lost)
            openPage->page.lost(kAddressUsedReport);
        return browserNotice(404, kAddressUsedNotice);
    }
    Reply reply;
    reply.status = 303;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = "Opening the sign-in page.\n";
    reply.headers = {{"Location", openPage->page.page.toString(QUrl::FullyEncoded).toUtf8()},
                     {"Cache-Control", "no-store"},
                     {"Referrer-Policy", "no-referrer"}};
    // Used once: whoever follows it again finds nothing there.
    openPage->entryUsed = true;
    return reply;
}

AccountService::Reply AccountService::State::identityLinkRoute(const RouteCall& call)
{
    const QString userId = bearerUser(call.request);
    if (userId.isEmpty())
        return authError(401, QStringLiteral("invalid JWT"));
    // The provider's page, remembering whose link it completes.
    const QString link = randomToken(16);
    linkRequests.insert(link, userId);
    QUrl url = call.base;
    url.setPath(QStringLiteral("/auth/v1/authorize"));
    QUrlQuery query;
    for (const auto& [name, value] : call.request.query.queryItems(QUrl::FullyDecoded))
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value, ":/")));
    query.addQueryItem(QStringLiteral("link"), link);
    url.setQuery(query);
    return Reply::json(200, {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

/// Drops the oldest code while there are too many, but never one of the sign-in whose page is open: false when
/// only those are left, so that no code is made.
bool AccountService::State::makeRoomForACode()
{
    while (pendingCodes.size() >= kMostPendingCodes) {
        auto oldest = pendingCodes.end();
        for (auto code = pendingCodes.begin(); code != pendingCodes.end(); ++code) {
            if (openPage && code->challenge == openPage->page.codeChallenge)
                continue;
            if (oldest == pendingCodes.end() || code->at < oldest->at)
                oldest = code;
        }
        if (oldest == pendingCodes.end())
            return false;
        pendingCodes.erase(oldest);
    }
    return true;
}

} // namespace vesper::accountservice
