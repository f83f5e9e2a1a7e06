#include "ui/main/TimelineWebsiteIconStore.h"

#include "platform/Logging.h"
#include "platform/Modules.h"
#include "ui/main/FaviconFetchRecord.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace vesper::ui {

namespace {

constexpr int kDisplaySize = 32;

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

/// The hosts one fetching program was started for, in the order of its URLs, and what it has written so far.
struct TimelineWebsiteIconStore::Batch
{
    QStringList hosts;
    QList<bool> handedBack;
    QByteArray output;
    bool ended = false;
};

TimelineWebsiteIconStore::TimelineWebsiteIconStore(Now now, QObject* parent)
    : QObject(parent), m_now(std::move(now)), m_decoder(decodeFavicon), m_launch(new QTimer(this))
{
    // The hosts a paint asks for go to one program together.
    m_launch->setSingleShot(true);
    m_launch->setInterval(0);
    connect(m_launch, &QTimer::timeout, this, &TimelineWebsiteIconStore::launchQueued);
}

TimelineWebsiteIconStore::~TimelineWebsiteIconStore()
{
    // The fetching programs still under way end with the store, without a word to it.
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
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
    m_queued.append({host, *url});
    m_launch->start();
}

void TimelineWebsiteIconStore::launchQueued()
{
    const QList<std::pair<QString, QUrl>> queued = std::exchange(m_queued, {});
    if (queued.isEmpty())
        return;
    auto batch = std::make_shared<Batch>();
    const QStringList arguments{QString::number(m_limits.maximumIconByteCount),
                                QString::number(m_limits.requestDeadlineMilliseconds)};
    // The addresses go on the program's standard input: a command line is there for every user of the computer to
    // read, and the hosts say which sites the user visits.
    QByteArray urls;
    for (const auto& [host, url] : queued) {
        batch->hosts.append(host);
        urls += url.toEncoded() + '\n';
    }
    batch->handedBack.fill(false, batch->hosts.size());

    if (m_fetcherProgram.isEmpty())
        m_fetcherProgram = platform::helperProgramPath(QStringLiteral("vesper-favicon-fetcher"));
    auto* process = new QProcess(this);
    // What the program says goes where the application's own messages go; nothing of it piles up here.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    auto* guard = new QTimer(process);
    guard->setSingleShot(true);
    connect(guard, &QTimer::timeout, process, [process] { process->kill(); });
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process, batch] { takeRecords(process, *batch); });
    connect(process, &QProcess::finished, this, [this, process, batch] { endBatch(process, *batch); });
    connect(process, &QProcess::errorOccurred, this, [this, process, batch](QProcess::ProcessError error) {
        // A program that never started does not finish either.
        if (error == QProcess::FailedToStart)
            endBatch(process, *batch);
    });
    if (m_fetcherProgram.isEmpty())
        qCWarning(logging::websites) << "the favicon fetching program is missing beside the application";
    guard->start(m_limits.requestDeadlineMilliseconds + m_limits.fetcherGraceMilliseconds);
    // A missing program is looked for where it should be, never along the PATH; it then fails to start.
    process->start(m_fetcherProgram.isEmpty()
                       ? QCoreApplication::applicationDirPath() + QStringLiteral("/vesper-favicon-fetcher")
                       : m_fetcherProgram,
                   arguments);
    if (process->state() != QProcess::NotRunning) {
        process->write(urls);
        process->closeWriteChannel();
    }
}

void TimelineWebsiteIconStore::takeRecords(QProcess* process, Batch& batch)
{
    if (batch.ended)
        return;
    batch.output += process->readAllStandardOutput();
    FaviconFetchRecords taken = takeFaviconFetchRecords(batch.output, m_limits.maximumIconByteCount);
    for (FaviconFetchRecord& record : taken.records) {
        if (record.index >= batch.hosts.size() || batch.handedBack[record.index])
            continue;
        batch.handedBack[record.index] = true;
        const QString& host = batch.hosts[record.index];
        if (record.status >= 200 && record.status <= 299)
            decodeInBackground(host, record.body);
        else
            conclude(host, std::nullopt);
    }
    // A program that writes anything but records is ended; what it has not handed back counts as failed.
    if (taken.malformed)
        process->kill();
}

void TimelineWebsiteIconStore::endBatch(QProcess* process, Batch& batch)
{
    if (batch.ended)
        return;
    takeRecords(process, batch);
    batch.ended = true;
    process->deleteLater();
    for (qsizetype i = 0; i < batch.hosts.size(); ++i) {
        if (!batch.handedBack[i])
            conclude(batch.hosts[i], std::nullopt);
    }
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
