#include "ui/main/TimelineWebsiteIconStore.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace vesper::ui {

namespace {

constexpr int kDisplaySize = 32;
constexpr qint64 kReadBufferBytes = 256 * 1024;

/// A jar that keeps nothing: replies cannot store a cookie, and requests carry none.
class NoCookieJar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

qreal displayRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

/// The image already scaled to the display size (on the worker); only the pixmap is made on the main thread.
QPixmap displayPixmap(const QImage& image)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(displayRatio());
    return pixmap;
}

/// Favicon decoding, apart from the shared pool so that a slow image never holds up other background work. Two
/// threads, so that one decode past its deadline does not hold up the next host.
QThreadPool& decodingPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(2);
        return created;
    }();
    return *pool;
}

} // namespace

/// One request under way: its host, the body so far, and whether the store cut it off.
struct TimelineWebsiteIconStore::Fetch
{
    QString host;
    QByteArray body;
    /// Owned by the reply.
    QTimer* deadline = nullptr;
    bool refused = false;
};

TimelineWebsiteIconStore::TimelineWebsiteIconStore(Now now, QObject* parent)
    : QObject(parent), m_now(std::move(now)), m_decoder(decodeFavicon), m_network(new QNetworkAccessManager(this))
{
    m_network->setCookieJar(new NoCookieJar(m_network));
}

TimelineWebsiteIconStore::~TimelineWebsiteIconStore()
{
    // The replies go with the network access; their fetches go here, without finishing.
    for (auto fetch = m_fetches.begin(); fetch != m_fetches.end(); ++fetch) {
        fetch.key()->disconnect(this);
        delete fetch.value();
    }
}

void TimelineWebsiteIconStore::loadIcon(const QString& host)
{
    if (host.isEmpty() || m_iconsByHost.contains(host) || m_loadingHosts.contains(host))
        return;
    const auto failedAt = m_lastFailedLookupAtByHost.constFind(host);
    if (failedAt != m_lastFailedLookupAtByHost.constEnd() && m_now() - *failedAt < m_limits.failedLookupRetryInterval)
        return;
    m_loadingHosts.insert(host);

    const std::optional<QUrl> url = faviconURL(host, m_endpoint);
    if (!url) {
        // Not a host: nothing is sent, and it counts as a failed lookup.
        QTimer::singleShot(0, this, [this, host] { conclude(host, std::nullopt); });
        return;
    }
    QNetworkRequest request(*url);
    request.setTransferTimeout(m_limits.requestDeadlineMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    QNetworkReply* reply = m_network->get(request);
    // The network layer holds at most this much unread, so a fast endless body waits for us to read it.
    reply->setReadBufferSize(kReadBufferBytes);
    auto* fetch = new Fetch{host, {}, nullptr, false};
    m_fetches.insert(reply, fetch);
    const qint64 limit = m_limits.maximumIconByteCount;
    const auto refuse = [reply, fetch] {
        fetch->refused = true;
        reply->abort();
    };
    // An announced length past the limit ends the reply before its body comes.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, limit, refuse] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > limit)
            refuse();
    });
    // So does a body that grows past it, whatever the header said.
    connect(reply, &QNetworkReply::readyRead, this, [reply, fetch, limit, refuse] {
        fetch->body += reply->read(limit + 1 - fetch->body.size());
        if (fetch->body.size() > limit)
            refuse();
    });
    fetch->deadline = new QTimer(reply);
    fetch->deadline->setSingleShot(true);
    connect(fetch->deadline, &QTimer::timeout, reply, refuse);
    fetch->deadline->start(m_limits.requestDeadlineMilliseconds);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void TimelineWebsiteIconStore::finish(QNetworkReply* reply)
{
    reply->deleteLater();
    Fetch* fetch = m_fetches.take(reply);
    if (!fetch)
        return;
    fetch->deadline->stop();
    const QString host = fetch->host;
    std::optional<QByteArray> body;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!fetch->refused && reply->error() == QNetworkReply::NoError && status.isValid()) {
        const int code = status.toInt();
        if (code >= 200 && code <= 299) {
            fetch->body += reply->read(m_limits.maximumIconByteCount + 1 - fetch->body.size());
            if (fetch->body.size() <= m_limits.maximumIconByteCount)
                body = fetch->body;
        }
    }
    delete fetch;
    if (body)
        decodeInBackground(host, *body);
    else
        conclude(host, std::nullopt);
}

void TimelineWebsiteIconStore::decodeInBackground(const QString& host, const QByteArray& body)
{
    using Result = std::optional<QImage>;
    auto promise = std::make_shared<QPromise<Result>>();
    // Owned by the store: a store gone before the decode ends hears nothing of it.
    auto* watcher = new QFutureWatcher<Result>(this);
    auto* deadline = new QTimer(watcher);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, watcher, host] {
        // The worker cannot be stopped; its late image is dropped with the watcher.
        watcher->disconnect(this);
        watcher->deleteLater();
        conclude(host, std::nullopt);
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, deadline, host] {
        deadline->stop();
        watcher->deleteLater();
        const QFuture<Result> future = watcher->future();
        conclude(host, future.resultCount() > 0 ? future.result() : std::nullopt);
    });
    watcher->setFuture(promise->future());
    deadline->start(m_limits.decodeDeadlineMilliseconds);

    const int side = qRound(kDisplaySize * displayRatio());
    decodingPool().start([promise, decoder = m_decoder, body, maximum = m_limits.maximumIconPixelDimension, side] {
        promise->start();
        Result image = decoder(body, maximum);
        if (image)
            image = image->scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        promise->addResult(std::move(image));
        promise->finish();
    });
}

void TimelineWebsiteIconStore::conclude(const QString& host, std::optional<QImage> image)
{
    m_loadingHosts.remove(host);
    if (!image) {
        m_lastFailedLookupAtByHost.insert(host, m_now());
        emit lookupFinished(host, false);
        return;
    }
    m_iconsByHost.insert(host, displayPixmap(*image));
    m_lastFailedLookupAtByHost.remove(host);
    emit iconsChanged();
    emit lookupFinished(host, true);
}

} // namespace vesper::ui
