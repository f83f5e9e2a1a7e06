#pragma once

#include "support/HttpExchange.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace vesper::test {

/// The state that the callback of a sign-in page must carry, as the page's URL asks for it.
inline QString stateAskedForBy(const QUrl& signInPage)
{
    const QUrl redirect(QUrlQuery(signInPage).queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
    return QUrlQuery(redirect).queryItemValue(QStringLiteral("state"));
}

/// A callback URL with this query or fragment, carrying the state that the sign-in page asks for.
inline QUrl callbackForPage(const QUrl& signInPage, const QString& tail)
{
    const QString bound = QStringLiteral("vesper://auth-callback?state=") + stateAskedForBy(signInPage);
    if (tail.startsWith(u'?'))
        return QUrl(bound + u'&' + tail.mid(1));
    return QUrl(bound + tail);
}

/// Where the service's sign-in page, opened as the browser opens it, sends the browser on to: the callback with the
/// sign-in's code. A one-time address that leads to the page is followed first.
inline QUrl callbackFromSignInPage(const QUrl& opened)
{
    HttpExchange page = sendHttp("GET", opened);
    if (page.status == 303)
        page = sendHttp("GET", opened.resolved(QUrl(QString::fromUtf8(page.location))));
    return page.status == 200 ? page.pageRefreshTarget() : QUrl();
}

} // namespace vesper::test
