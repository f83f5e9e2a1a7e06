#pragma once

#include "support/EventWait.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QRegularExpression>
#include <QUrl>

namespace vesper::test {

struct HttpExchange
{
    int status = 0;
    QByteArray body;
    QByteArray location;

    /// Where a page that sends the browser on at once (a refresh in its head) sends it; empty when it does not.
    QUrl pageRefreshTarget() const
    {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=([^\"]*)\">"))
                .match(QString::fromUtf8(body));
        if (!match.hasMatch())
            return QUrl();
        QString target = match.captured(1);
        target.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        target.replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        return QUrl(target, QUrl::StrictMode);
    }
};

/// Sends one request as a browser or another program on this machine would, and waits for the answer; redirects are
/// not followed.
inline HttpExchange sendHttp(const QByteArray& method, const QUrl& url,
                             const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QByteArray& body = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    runEventsUntil([&] { return reply->isFinished(); });
    HttpExchange result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                        reply->rawHeader("Location")};
    delete reply;
    return result;
}

} // namespace vesper::test
