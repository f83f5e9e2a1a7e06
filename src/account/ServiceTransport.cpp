#include "account/ServiceTransport.h"

#include "account/AuthErrors.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace vesper::account {

ServiceTransport::ServiceTransport(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    // Tokens and user data are not kept on disk by the transfer layer.
    m_network->setCookieJar(nullptr);
}

ServiceTransport::~ServiceTransport()
{
    // What the aborted senders do next must not start anything here.
    m_closed = true;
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
    const QList<QPointer<QObject>> inProcess = m_inProcessUnderWay;
    for (const QPointer<QObject>& call : inProcess) {
        if (call)
            QMetaObject::invokeMethod(call, "cancel");
    }
}

void ServiceTransport::setInProcessService(QUrl base, InProcessService service)
{
    m_inProcessBase = std::move(base);
    m_inProcess = std::move(service);
}

namespace {

/// One request in process while it is awaited: it ends when the service answers, the deadline passes or the
/// request is cancelled, whichever comes first.
class InProcessCall final : public QObject
{
    Q_OBJECT

public:
    enum class End { answered, timedOut, cancelled };

    InProcessCall(QFuture<ServiceReply> future, int timeout)
    {
        m_watcher.setFuture(std::move(future));
        connect(&m_watcher, &QFutureWatcher<ServiceReply>::finished, this, [this] { finish(End::answered); });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { finish(End::timedOut); });
        m_deadline.start(timeout);
    }

    std::optional<End> end() const { return m_end; }
    QFuture<ServiceReply> future() const { return m_watcher.future(); }

public slots:
    void cancel() { finish(End::cancelled); }

signals:
    void ended();

private:
    void finish(End end)
    {
        if (m_end)
            return;
        m_end = end;
        m_deadline.stop();
        emit ended();
    }

    QFutureWatcher<ServiceReply> m_watcher;
    QTimer m_deadline;
    std::optional<End> m_end;
};

/// The end of one network reply, told once and to this sender only. Qt ends a reply inside `abort()`, and a reply
/// aborted before Qt has handed it to its network thread is handed over all the same and ends a second time later.
/// A sender resumed inside `abort()` would go on while Qt is still in that reply, and one still listening to the reply
/// would be resumed again after it had gone. So the sender waits on this object, which lives and dies with it, and
/// is resumed from the event loop.
class ReplyEnd final : public QObject
{
    Q_OBJECT

public:
    explicit ReplyEnd(QNetworkReply* reply)
    {
        connect(reply, &QNetworkReply::finished, this, &ReplyEnd::ended, Qt::SingleShotConnection);
    }

signals:
    void ended();
};

} // namespace

QCoro::Task<ServiceReply> ServiceTransport::sendInProcess(ServiceRequest request, QObject* canceller)
{
    InProcessCall call(m_inProcess(request),
                       request.deadline == ServiceRequest::Deadline::function ? m_functionTimeout : m_requestTimeout);
    if (canceller)
        connect(canceller, SIGNAL(cancelRequested()), &call, SLOT(cancel()));
    const QPointer<QObject> tracked(&call);
    m_inProcessUnderWay.append(tracked);
    // The awaited signal resumes this in a later turn of the event loop, when the transport may be gone.
    const QPointer<ServiceTransport> self(this);
    if (!call.end())
        co_await qCoro(&call, &InProcessCall::ended);
    if (!self)
        throw TransferError(TransferError::Kind::cancelled, QStringLiteral("cancelled"));
    m_inProcessUnderWay.removeAll(tracked);
    const QFuture<ServiceReply> future = call.future();
    if (call.end() == InProcessCall::End::timedOut && !future.isFinished())
        throw TransferError(TransferError::Kind::timedOut, QStringLiteral("The request timed out."));
    if (call.end() == InProcessCall::End::cancelled && !future.isFinished())
        throw TransferError(TransferError::Kind::cancelled, QStringLiteral("cancelled"));
    if (future.isCanceled() || future.resultCount() == 0)
        throw TransferError(TransferError::Kind::failed,
                            transferFailureText(QNetworkReply::UnknownNetworkError, QString(), request.url));
    co_return future.result();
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
    if (m_closed)
        throw TransferError(TransferError::Kind::cancelled, QStringLiteral("cancelled"));
    if (m_inProcess && request.url.scheme() == m_inProcessBase.scheme() &&
        request.url.host() == m_inProcessBase.host() && request.url.port() == m_inProcessBase.port())
        co_return co_await sendInProcess(std::move(request), canceller);

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Asked for uncompressed: the size limit below then counts the very bytes that arrive, and no small compressed
    // reply can unpack into a large one.
    if (!networkRequest.hasRawHeader("Accept-Encoding"))
        networkRequest.setRawHeader("Accept-Encoding", "identity");

    QNetworkReply* raw = m_network->sendCustomRequest(networkRequest, request.method, request.body);
    const QPointer<QNetworkReply> tracked(raw);
    // The reply goes with the network access manager when the transport does, before this sender is resumed.
    const auto release = [](const QPointer<QNetworkReply>* reply) {
        if (*reply) {
            // Nothing the reply still emits may reach this sender's state once it has ended.
            QObject::disconnect(*reply, nullptr, *reply, nullptr);
            (*reply)->deleteLater();
        }
    };
    const std::unique_ptr<const QPointer<QNetworkReply>, decltype(release)> releaseAtEnd(&tracked, release);
    m_inFlight.append(tracked);

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    deadline.start(request.deadline == ServiceRequest::Deadline::function ? m_functionTimeout : m_requestTimeout);
    if (canceller)
        connect(canceller, SIGNAL(cancelRequested()), raw, SLOT(abort()));
    // A reply past the limit is cut off as soon as its length is announced or its bytes arrive, never read whole:
    // what arrives is taken at once and counted, and the network layer holds at most one byte more than the limit
    // unread meanwhile. Qt hands the request to its network thread on a queued call and tells that thread only of
    // limits set after it: the limit set now alone stays on this side, and the network thread would read the whole
    // reply, as fast as it comes, whenever this thread is slow to look. So it is set again once handed over.
    raw->setReadBufferSize(kMaximumReplyBytes + 1);
    QMetaObject::invokeMethod(
        raw, [raw] { raw->setReadBufferSize(kMaximumReplyBytes + 1); }, Qt::QueuedConnection);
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
    // Taken rather than left in the network layer's buffer: a full buffer would hold the transfer still, short of
    // the limit by the network thread's own count, until the deadline.
    QByteArray body;
    connect(raw, &QNetworkReply::readyRead, raw, [raw, &body, refuseOversized] {
        body += raw->readAll();
        if (body.size() > kMaximumReplyBytes)
            refuseOversized();
    });

    const QPointer<ServiceTransport> self(this);
    if (!raw->isFinished()) {
        ReplyEnd end(raw);
        co_await qCoro(&end, &ReplyEnd::ended);
    }
    if (!self || !tracked)
        throw TransferError(TransferError::Kind::cancelled, QStringLiteral("cancelled"));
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
    result.body = body + raw->readAll();
    result.headers = raw->rawHeaderPairs();
    co_return result;
}

} // namespace vesper::account

#include "ServiceTransport.moc"
