#pragma once

#include "support/EventWait.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

namespace vesper::test {

struct HttpExchange
{
    int status = 0;
    QByteArray body;
    QByteArray location;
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
