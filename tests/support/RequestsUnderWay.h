#pragma once

#include <QNetworkReply>
#include <QObject>

namespace vesper::test {

/// The network requests sent through the managers below the owner that have not finished. A request counts from the
/// moment it is sent, before any byte of it reaches a server, so a test shows that nothing was sent without waiting
/// for something not to arrive.
inline qsizetype requestsUnderWay(const QObject& owner)
{
    qsizetype count = 0;
    for (const QNetworkReply* reply : owner.findChildren<QNetworkReply*>())
        count += reply->isRunning() ? 1 : 0;
    return count;
}

} // namespace vesper::test
