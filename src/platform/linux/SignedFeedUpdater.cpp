/*
 * Runs update checks one at a time: fetch the feed, have its signature and release judged, and
 * report one result. Manual checks and the automatic timer both enter through beginCheck, and both
 * a refused configuration and a finished transfer leave through finishCheck. m_reply marks a
 * running check and, with m_started, decides whether a new one may begin, so start has to be
 * called before any check does something. The timer is armed again after each firing while
 * automatic checks are on.
 */
#include "platform/linux/SignedFeedUpdater.h"

#include "platform/KeyValueStore.h"
#include "platform/linux/SignedUpdateFeed.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace vesper::platform {

SignedFeedUpdater::SignedFeedUpdater(ApplicationInfoLookup info, KeyValueStore* store, Timing timing, QObject* parent)
    : Updater(parent), m_info(std::move(info)), m_store(store), m_timing(timing),
      m_network(new QNetworkAccessManager(this)), m_automaticTimer(new QTimer(this))
{
    if (m_store)
        m_automaticChecks = m_store->string(kAutomaticChecksKey) == QStringLiteral("true");
    // Single-shot, so the first wait can be shorter than the later ones. If a manual check is
    // running when it fires, beginCheck returns without a result and the next try comes a full
    // interval later.
    m_automaticTimer->setSingleShot(true);
    connect(m_automaticTimer, &QTimer::timeout, this, [this] {
        beginCheck(false);
        scheduleAutomaticChecks();
    });
}

SignedFeedUpdater::~SignedFeedUpdater()
{
    // finished is emitted for an aborted reply too, so the handler set up in beginCheck still has
    // to cope with a check that ends here.
    if (m_reply)
        m_reply->abort();
}

void SignedFeedUpdater::start()
{
    if (m_started)
        return;
    m_started = true;
    emit canCheckForUpdatesChanged(canCheckForUpdates());
    if (m_automaticChecks)
        m_automaticTimer->start(m_timing.firstAutomaticCheckDelayMs);
}

bool SignedFeedUpdater::canCheckForUpdates() const
{
    return m_started && !m_reply;
}

// Before start this changes just the setting, and start arms the timer. When turned on later, the
// first check waits the full interval, not the short delay used after start.
void SignedFeedUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (enabled == m_automaticChecks)
        return;
    // Kept only when it can be stored, so the switch never shows a setting that the next run forgets.
    if (m_store && m_store->setString(kAutomaticChecksKey, enabled ? QStringLiteral("true") : QStringLiteral("false")))
        return;
    m_automaticChecks = enabled;
    if (!m_started)
        return;
    if (enabled)
        scheduleAutomaticChecks();
    else
        m_automaticTimer->stop();
}

void SignedFeedUpdater::checkForUpdates()
{
    beginCheck(true);
}

void SignedFeedUpdater::scheduleAutomaticChecks()
{
    if (m_automaticChecks)
        m_automaticTimer->start(m_timing.automaticCheckIntervalMs);
}

void SignedFeedUpdater::beginCheck(bool userInitiated)
{
    if (!canCheckForUpdates())
        return;
    const std::optional<QString> feed = trimmedInfoValue(m_info, kUpdateFeedURLKey);
    // Both values are read anew at each check. Dereferencing feed further down relies on
    // isValidUpdateFeedURL turning down a missing value.
    const std::optional<QByteArray> publicKey = decodeUpdatePublicKey(trimmedInfoValue(m_info, kUpdatePublicKeyKey));
    if (!isValidUpdateFeedURL(feed) || !publicKey) {
        UpdateCheckResult result;
        result.failure = kUpdateFeedNotConfigured;
        result.userInitiated = userInitiated;
        finishCheck(result);
        return;
    }

    QNetworkRequest request{QUrl(*feed)};
    request.setTransferTimeout(m_timing.transferTimeoutMs);
    // A redirect may not step down from https; the signature is what makes the feed trusted either way.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    // Set before the signal, so that a listener asking canCheckForUpdates already gets false.
    m_reply = reply;
    emit canCheckForUpdatesChanged(false);

    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaximumFeedBytes) {
            // The mark goes on before abort, because finished may run inside abort and reads it.
            // Exactly 262144 bytes still pass.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    // The transfer time-out only measures silence: a feed that sends a byte now and then would hold the check for
    // ever.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty("tooSlow", true);
        reply->abort();
    });
    deadline->start(m_timing.checkDeadlineMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key = *publicKey, userInitiated] {
        reply->deleteLater();
        // Cleared before the result is reported, so that finishCheck announces true and a listener
        // can start the next check at once.
        m_reply = nullptr;
        UpdateCheckResult result;
        result.userInitiated = userInitiated;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The two marks are tested before the reply's error, since abort sets an error as well and
        // its text would hide the real reason. The status also comes first: a 404 sets an error
        // too. Status 0 means no HTTP answer arrived.
        if (reply->property("tooLarge").toBool()) {
            result.failure = QStringLiteral("The update feed is larger than an update feed can be.");
        } else if (reply->property("tooSlow").toBool()) {
            result.failure = QStringLiteral("The update feed could not be fetched: it took too long to arrive.");
        } else if (status != 0 && status != 200) {
            result.failure =
                QStringLiteral("The update feed could not be fetched: the server answered %1.").arg(status);
        } else if (reply->error() != QNetworkReply::NoError) {
            // One byte more than the limit is asked for, so that a body over the limit shows
            // itself by its size.
            result.failure = QStringLiteral("The update feed could not be fetched: ") + reply->errorString();
        } else if (const QByteArray body = reply->read(kMaximumFeedBytes + 1); body.size() > kMaximumFeedBytes) {
            result.failure = QStringLiteral("The update feed is larger than an update feed can be.");
        } else {
            const std::variant<FeedRelease, QString> read = readSignedUpdateFeed(body, key);
            if (const QString* failure = std::get_if<QString>(&read)) {
                result.failure = *failure;
            } else {
                result = judgeRelease(
                    std::get<FeedRelease>(read),
                    trimmedInfoValue(m_info, QStringLiteral("CFBundleShortVersionString")).value_or(QString()),
                    trimmedInfoValue(m_info, QStringLiteral("CFBundleVersion")).value_or(QString()));
                // judgeRelease returns a fresh result that knows nothing of who asked, so the flag
                // is set again.
                result.userInitiated = userInitiated;
            }
        }
        finishCheck(result);
    });
}

void SignedFeedUpdater::finishCheck(UpdateCheckResult result)
{
    emit canCheckForUpdatesChanged(canCheckForUpdates());
    emit checkFinished(result);
}

} // namespace vesper::platform
