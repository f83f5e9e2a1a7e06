#pragma once

#include "platform/UpdateConfiguration.h"
#include "platform/Updater.h"

#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace vesper::platform {

class KeyValueStore;

/// The update service of this desktop: fetches the signed feed named in the application info, checks its Ed25519
/// signature with libsodium and compares the release with the running version. It never downloads or runs the
/// release; the user is told where to find it.
class SignedFeedUpdater final : public Updater
{
    Q_OBJECT

public:
    static inline const QString kAutomaticChecksKey = QStringLiteral("vesper.updates.automatic-checks.v1");

    struct Timing
    {
        /// After start, before the first automatic check.
        int firstAutomaticCheckDelayMs = 60 * 1000;
        int automaticCheckIntervalMs = 24 * 60 * 60 * 1000;
        /// A feed that sends nothing for this long is given up.
        int transferTimeoutMs = 30 * 1000;
        /// The whole check, however the feed trickles in, ends within this.
        int checkDeadlineMs = 60 * 1000;
    };

    /// The store keeps the automatic-check setting (off until the user turns it on); without one it lasts the run.
    SignedFeedUpdater(ApplicationInfoLookup info, KeyValueStore* store, Timing timing, QObject* parent = nullptr);
    SignedFeedUpdater(ApplicationInfoLookup info, KeyValueStore* store, QObject* parent = nullptr)
        : SignedFeedUpdater(std::move(info), store, Timing{}, parent)
    {
    }
    ~SignedFeedUpdater() override;

    void start() override;
    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override { return m_automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    void checkForUpdates() override;

    /// The feed body's upper bound; a longer one is refused unread.
    static constexpr qint64 kMaximumFeedBytes = 256 * 1024;

private:
    void beginCheck(bool userInitiated);
    void finishCheck(UpdateCheckResult result);
    void scheduleAutomaticChecks();

    ApplicationInfoLookup m_info;
    KeyValueStore* m_store;
    Timing m_timing;
    bool m_started = false;
    bool m_automaticChecks = false;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_automaticTimer;
};

} // namespace vesper::platform
