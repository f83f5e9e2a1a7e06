#pragma once

#include "account/AccountRequests.h"

#include <QFuture>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

class QNetworkAccessManager;

namespace vesper::account {

/// The text of a failed transfer: the network layer's own, unless it names nothing (a connection that broke while
/// the request was written); then what failed, with the service's address.
QString transferFailureText(QNetworkReply::NetworkError error, const QString& text, const QUrl& url);

/// Sends the account service's requests through one network access manager on the main thread, each once, with
/// its time-out as a hard deadline for the whole transfer and a bound on the size of the reply.
class ServiceTransport : public QObject
{
    Q_OBJECT

public:
    /// The largest reply body taken, in bytes; a longer one is cut off as it arrives and fails the transfer. The
    /// service's and the model's answers are far smaller; nothing from outside may fill the memory.
    static constexpr qint64 kMaximumReplyBytes = 8 * 1024 * 1024;

    explicit ServiceTransport(QObject* parent = nullptr);
    ~ServiceTransport() override;

    /// The reply, whatever its status. Throws TransferError when nothing came back (no connection, time-out,
    /// dropped connection, cancellation) or the reply grew past kMaximumReplyBytes, and AuthError::invalidResponse
    /// when what came back is not HTTP.
    /// A `canceller` emitting `cancelRequested()` aborts the transfer.
    QCoro::Task<ServiceReply> send(ServiceRequest request, QObject* canceller = nullptr);

    /// Answers a request of a service that runs in this process, without a socket; the future ends with the reply,
    /// or canceled when the service dropped the request.
    using InProcessService = std::function<QFuture<ServiceReply>(const ServiceRequest&)>;
    /// From now on the requests under this base URL go to the service in this process, with the same time-outs.
    void setInProcessService(QUrl base, InProcessService service);

    /// Tests shorten the time-outs; in milliseconds.
    void setTimeouts(int requestMilliseconds, int functionMilliseconds);
    /// Aborts every transfer under way; their senders see a cancellation.
    void abortAll();

private:
    QCoro::Task<ServiceReply> sendInProcess(ServiceRequest request, QObject* canceller);

    QNetworkAccessManager* m_network;
    bool m_closed = false;
    QUrl m_inProcessBase;
    InProcessService m_inProcess;
    /// Cancels the requests in process under way.
    QList<QPointer<QObject>> m_inProcessUnderWay;
    QList<QPointer<QNetworkReply>> m_inFlight;
    int m_requestTimeout = 60000;
    int m_functionTimeout = 70000;
};

} // namespace vesper::account
