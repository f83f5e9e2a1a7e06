#pragma once

#include "browser/BrowserBridgeSetup.h"
#include "browser/UnconnectedBrowser.h"
#include "platform/BrowserTabs.h"
#include "platform/Date.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace vesper {

class BrowserHub;
struct BrowserConnection;

/// The browsers' focused tabs as their extensions report them through the hub. A read answers from the last
/// report, so it never waits on the browser: a supported browser without a connected extension reads as extension
/// missing once the extension had its chance to connect (unconnectedBrowserFailure), one that has not answered a
/// request for its tab within a second as timed out. A redirect goes out once per reported page; its answer, or its
/// silence past a second, is looked at by a later call.
class ExtensionBrowserTabs final : public platform::BrowserTabs
{
public:
    /// How long a browser may take to answer a request for its focused tab or a redirect.
    static constexpr double kAnswerTimeoutSeconds = 1.0;

    explicit ExtensionBrowserTabs(std::shared_ptr<BrowserHub> hub);
    ~ExtensionBrowserTabs() override;

    /// How the bridge was set up at start, or is after the manifests were installed again for a browser installed
    /// since. A browser whose set-up failed reads, while not connected, as failed for that reason rather than as
    /// missing its extension, which would send the user the wrong way; one whose manifest was written then (at this
    /// set-up or an earlier one) gives its extension the time to find it.
    void setBridgeSetup(const bridge::BrowserBridgeSetup& setup);

    /// The supported browser's name from the browser table.
    std::optional<QString> browserName(const QString& bundleIdentifier) const override;
    std::optional<QString> focusedURL(const platform::RunningApplication& application) override;
    std::optional<platform::BrowserTabFailure> lastFailure() const override { return m_lastFailure; }
    platform::BrowserRedirect redirectFocusedTab(const platform::RunningApplication& application,
                                                 const QString& destination) override;

private:
    /// The redirect last asked of one connection's browser, for the page it reported then.
    struct SentRedirect
    {
        quint64 reportSequence = 0;
        qint64 requestId = 0;
        Date sentAt;
    };

    /// A supported browser, and a hub to reach it through.
    bool isReadableBrowser(const platform::RunningApplication& application) const;
    /// The connection that speaks for the browser, if any.
    std::optional<BrowserConnection> connectionFor(const platform::RunningApplication& application) const;
    void forgetClosedConnections();
    /// What is known of the application's browser, which has no connection now.
    UnconnectedBrowser unconnectedBrowser(const platform::RunningApplication& application, const QString& name);

    std::shared_ptr<BrowserHub> m_hub;
    bridge::BrowserBridgeSetupFailures m_setupFailures;
    /// When the set-up wrote each browser's manifest, by the browser's name.
    QHash<QString, Date> m_manifestsWrittenAt;
    /// Since when each browser process in front had no connection, by process id; taken back once it connects.
    QHash<qint32, Date> m_unconnectedSince;
    std::optional<platform::BrowserTabFailure> m_lastFailure;
    QHash<quint64, SentRedirect> m_sentRedirects;
};

} // namespace vesper
