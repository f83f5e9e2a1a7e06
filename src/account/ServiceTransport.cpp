#include "account/ServiceTransport.h"

#include "account/AuthErrors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace vesper::account {

ServiceTransport::ServiceTransport(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    // Tokens and user data are not kept on disk by the transfer layer.
    m_network->setCookieJar(nullptr);
}

ServiceTransport::~ServiceTransport()
{
    abortAll();
}

void ServiceTransport::setTimeouts(int requestMilliseconds, int functionMilliseconds)
{
    m_requestTimeout = requestMilliseconds;
    m_functionTimeout = functionMilliseconds;
}

void ServiceTransport::abortAll()
{
    const QList<QPointer<QNetworkReply>> replies = m_inFlight;
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply)
            reply->abort();
    }
}

QString transferFailureText(QNetworkReply::NetworkError error, const QString& text, const QUrl& url)
{
    // The network layer says "Unknown error" when the connection breaks while the request is written (the service
    // refused it, say): that names nothing the user can act on.
    const bool broken = error == QNetworkReply::UnknownNetworkError || error == QNetworkReply::RemoteHostClosedError ||
                        text.isEmpty() || text == u"Unknown error";
    if (!broken)
        return text;
    return QStringLiteral("The connection to the service at %1 ended before it answered.")
        .arg(url.host() + u':' + QString::number(url.port(url.scheme() == u"https" ? 443 : 80)));
}

QCoro::Task<ServiceReply> ServiceTransport::send(ServiceRequest request, QObject* canceller)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Asked for uncompressed: the size limit below then counts the very bytes that arrive, and no small compressed
    // reply can unpack into a large one.
    if (!networkRequest.hasRawHeader("Accept-Encoding"))
        networkRequest.setRawHeader("Accept-Encoding", "identity");

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        m_network->sendCustomRequest(networkRequest, request.method, request.body),
        [](QNetworkReply* r) { r->deleteLater(); });
    const QPointer<QNetworkReply> tracked(reply.get());
    m_inFlight.append(tracked);

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QNetworkReply* raw = reply.get();
    connect(&deadline, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    deadline.start(request.deadline == ServiceRequest::Deadline::function ? m_functionTimeout : m_requestTimeout);
    if (canceller)
        connect(canceller, SIGNAL(cancelRequested()), raw, SLOT(abort()));
    // A reply past the limit is cut off as soon as its length is announced or its bytes arrive, never read whole:
    // the network layer holds at most one byte more than the limit unread, so the check sees it before more comes.
    raw->setReadBufferSize(kMaximumReplyBytes + 1);
    bool oversized = false;
    const auto refuseOversized = [raw, &oversized] {
        oversized = true;
        raw->abort();
    };
    connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, refuseOversized] {
        bool known = false;
        const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > kMaximumReplyBytes)
            refuseOversized();
    });
    const auto refuseGrown = [raw, refuseOversized] {
        if (raw->bytesAvailable() > kMaximumReplyBytes)
            refuseOversized();
    };
    connect(raw, &QNetworkReply::readyRead, raw, refuseGrown);
    connect(raw, &QNetworkReply::downloadProgress, raw, refuseGrown);

    if (!raw->isFinished())
        co_await raw;
    deadline.stop();
    m_inFlight.removeAll(tracked);

    if (timedOut)
        throw TransferError(TransferError::Kind::timedOut, QStringLiteral("The request timed out."));
    if (oversized)
        throw TransferError(TransferError::Kind::failed, QStringLiteral("The service's reply was too large."));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    // Connection-level failures (a body cut short by a dropped connection among them) are not replies, even when
    // a status line had arrived.
    const bool transferFailed = error != QNetworkReply::NoError &&
                                (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure);
    if (transferFailed || (!status.isValid() && error != QNetworkReply::NoError)) {
        if (error == QNetworkReply::OperationCanceledError)
            throw TransferError(TransferError::Kind::cancelled, QStringLiteral("cancelled"));
        throw TransferError(TransferError::Kind::failed, transferFailureText(error, raw->errorString(), request.url));
    }
    if (!status.isValid())
        throw AuthError::invalidResponse();

    ServiceReply result;
    result.statusCode = status.toInt();
    result.body = raw->readAll();
    result.headers = raw->rawHeaderPairs();
    co_return result;
}

} // namespace vesper::account
