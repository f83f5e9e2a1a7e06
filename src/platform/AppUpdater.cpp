/*
 * Wraps an updater for the views and decides once, at construction, whether its configuration
 * allows it to run. With a configuration issue the updater is not started, and the check and the
 * setting return early. Otherwise calls pass through to it, while its can-check flag comes back
 * through queued calls that end in changed().
 */
#include "platform/AppUpdater.h"

#include <QPointer>

namespace vesper::platform {

AppUpdater::AppUpdater(ApplicationInfoLookup info, std::unique_ptr<Updater> updater, QObject* parent)
    : QObject(parent), m_info(std::move(info)), m_updater(std::move(updater))
{
    m_configurationIssue = updateConfigurationIssue(trimmedInfoValue(m_info, kUpdateFeedURLKey),
                                                    trimmedInfoValue(m_info, kUpdatePublicKeyKey));
    // An issue short-circuits this, leaving the setting false without asking the updater.
    m_automaticallyChecksForUpdates = !m_configurationIssue && m_updater->automaticallyChecksForUpdates();

    // The updater's flag reaches the views only through the event loop, its first value included, so nothing is
    // published while the wrapper is still being built.
    const QPointer<AppUpdater> self(this);
    const auto deliver = [self](bool canCheck) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, canCheck] {
                // Guards against the wrapper being destroyed before the queued call runs.
                if (self)
                    self->setCanCheckForUpdates(canCheck);
            },
            Qt::QueuedConnection);
    };
    deliver(m_updater->canCheckForUpdates());
    connect(m_updater.get(), &Updater::canCheckForUpdatesChanged, this, deliver);

    // Started last, so a flag change signalled during start() already finds its connection.
    if (!m_configurationIssue)
        m_updater->start();
}

AppUpdater::~AppUpdater() = default;

QString AppUpdater::currentVersionDescription() const
{
    const auto value = [this](const QString& key) {
        // A missing lookup and a missing key both read "Unknown", as in "Version 1.2 (Unknown)".
        return m_info ? m_info(key).value_or(QStringLiteral("Unknown")) : QStringLiteral("Unknown");
    };
    return QStringLiteral("Version ") + value(QStringLiteral("CFBundleShortVersionString")) + QStringLiteral(" (") +
           value(QStringLiteral("CFBundleVersion")) + u')';
}

void AppUpdater::checkForUpdates()
{
    if (m_configurationIssue)
        return;
    m_updater->checkForUpdates();
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (m_configurationIssue)
        return;
    m_updater->setAutomaticallyChecksForUpdates(enabled);
    // A value the updater did not take springs back here.
    m_automaticallyChecksForUpdates = m_updater->automaticallyChecksForUpdates();
    // Emitted even when the value stayed the same, so a view showing the refused choice refreshes.
    emit changed();
}

void AppUpdater::setCanCheckForUpdates(bool canCheck)
{
    // The flag begins false, so a first delivery of false emits nothing.
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    emit changed();
}

} // namespace vesper::platform
