#pragma once

#include "account/AccountRequests.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace vesper::account {

/// Sends the account service's requests through one network access manager on the main thread, each once, with
/// its time-out as a hard deadline for the whole transfer.
class ServiceTransport : public QObject
{
    Q_OBJECT

public:
    explicit ServiceTransport(QObject* parent = nullptr);
    ~ServiceTransport() override;

    /// The reply, whatever its status. Throws TransferError when nothing came back (no connection, time-out,
    /// dropped connection, cancellation) and AuthError::invalidResponse when what came back is not HTTP.
    /// A `canceller` emitting `cancelRequested()` aborts the transfer.
    QCoro::Task<ServiceReply> send(ServiceRequest request, QObject* canceller = nullptr);

    /// Tests shorten the time-outs; in milliseconds.
    void setTimeouts(int requestMilliseconds, int functionMilliseconds);
    /// Aborts every transfer under way; their senders see a cancellation.
    void abortAll();

private:
    QNetworkAccessManager* m_network;
    QList<QPointer<QNetworkReply>> m_inFlight;
    int m_requestTimeout = 60000;
    int m_functionTimeout = 70000;
};

} // namespace vesper::account
