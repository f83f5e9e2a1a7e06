#pragma once

#include "platform/Date.h"
#include "ui/main/FaviconImage.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

class QProcess;
class QTimer;

namespace vesper::ui {

/// The favicons of website hosts, in memory for the life of the store. A host is fetched once at a time, kept once
/// loaded, and left alone for an hour after a failed fetch. The fetches go through the favicon fetching program
/// (vesper-favicon-fetcher), started for the hosts asked together and gone once they are fetched, so that the TLS
/// stack of HTTPS never stays in this process; its network access keeps no cache, sends and stores no cookies and
/// reuses no credentials. Only public hosts are asked. Bodies are decoded on a worker thread, so that no image holds
/// up the main thread; a decode that outlasts its deadline counts as a failure.
class TimelineWebsiteIconStore : public QObject
{
    Q_OBJECT

public:
    using Now = std::function<Date()>;
    /// Turns a body into an image no wider or higher than the given pixels; runs on a worker thread.
    using Decoder = std::function<std::optional<QImage>(const QByteArray& body, int maximumPixelDimension)>;

    struct Limits
    {
        double failedLookupRetryInterval = 3600;
        qint64 maximumIconByteCount = 2097152;
        int maximumIconPixelDimension = 1024;
        /// The whole request, from sending to the last byte; the network's own time-out only measures silence.
        int requestDeadlineMilliseconds = 3000;
        /// The decoding of a body, from handing it to the worker to its image.
        int decodeDeadlineMilliseconds = 3000;
        /// How long the fetching program may take beyond the request deadline (its own start, a busy machine)
        /// before it is ended and what it has not handed back counts as failed.
        int fetcherGraceMilliseconds = 5000;
    };

    explicit TimelineWebsiteIconStore(Now now, QObject* parent = nullptr);
    ~TimelineWebsiteIconStore() override;

    /// Tests ask a loopback server instead of HTTPS.
    void setEndpoint(const FaviconEndpoint& endpoint) { m_endpoint = endpoint; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    /// Tests stand in a slow decoder; decodeFavicon() by default.
    void setDecoder(Decoder decoder) { m_decoder = std::move(decoder); }
    /// Tests stand in another fetching program; by default the one beside the application.
    void setFetcherProgram(const QString& program) { m_fetcherProgram = program; }
    const Limits& limits() const { return m_limits; }

    /// The host's favicon, 32 × 32 points, once loaded. The host is used exactly as given.
    const QHash<QString, QPixmap>& iconsByHost() const { return m_iconsByHost; }
    const QSet<QString>& loadingHosts() const { return m_loadingHosts; }
    const QHash<QString, Date>& lastFailedLookupAtByHost() const { return m_lastFailedLookupAtByHost; }

    /// Starts fetching the host's favicon unless it is loaded, being fetched or failed less than an hour ago.
    /// The outcome shows in iconsByHost() and the bookkeeping, announced by lookupFinished().
    void loadIcon(const QString& host);

signals:
    /// A host's icon was added to iconsByHost().
    void iconsChanged();
    /// A fetch started by loadIcon() ended, with or without an icon.
    void lookupFinished(const QString& host, bool loaded);

private:
    struct Batch;

    void launchQueued();
    void takeRecords(QProcess* process, Batch& batch);
    void endBatch(QProcess* process, Batch& batch);
    void decodeInBackground(const QString& host, const QByteArray& body);
    void conclude(const QString& host, std::optional<QImage> image);

    Now m_now;
    FaviconEndpoint m_endpoint;
    Limits m_limits;
    Decoder m_decoder;
    QString m_fetcherProgram;
    /// The hosts asked since the last fetching program started, with their URLs; they go to the next one together.
    QList<std::pair<QString, QUrl>> m_queued;
    QTimer* m_launch;
    QHash<QString, QPixmap> m_iconsByHost;
    QSet<QString> m_loadingHosts;
    QHash<QString, Date> m_lastFailedLookupAtByHost;
};

} // namespace vesper::ui
