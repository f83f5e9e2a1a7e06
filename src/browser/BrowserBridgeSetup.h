#pragma once

#include "browser/NativeMessagingHostManifests.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper::bridge {

class BrowserHubServer;

/// What kept browsers from reaching the application when the bridge was set up at start.
struct BrowserBridgeSetupFailures
{
    /// Why the socket the bridges connect to is not there: no browser can reach the application.
    std::optional<QString> listenFailure;
    /// Browsers that cannot start the bridge, since their host manifest could not be written.
    QList<ManifestInstallFailure> manifestFailures;

    bool isEmpty() const { return !listenFailure && manifestFailures.isEmpty(); }
    /// All of it for the user, one line each; nothing when all went well.
    std::optional<QString> message() const;
    /// Why the browser (by its name in the browser table) cannot reach the application, if the set-up knows:
    /// the socket first, since no browser gets through without it; else its own manifest.
    std::optional<QString> reasonFor(const QString& browserName) const;
};

/// How the bridge was set up at start.
struct BrowserBridgeSetup
{
    BrowserBridgeSetupFailures failures;
    /// The browsers whose host manifest the set-up wrote, since it was missing or said something else.
    QStringList manifestsWrittenFor;
};

/// Listens for bridges in the runtime folder (bridgeRuntimeFolder(); nothing when the user has none) and installs
/// the host manifests for the supported browsers on this computer, in the user's folders.
BrowserBridgeSetup setUpBrowserBridge(BrowserHubServer& server, const std::optional<QString>& runtimeFolder,
                                      const QString& bridgeExecutablePath, const UserFolders& folders,
                                      const BrowserInstalled& isInstalled);

/// The set-up once the manifests were installed again, for a browser installed since: the socket as it was, the
/// manifests' failures as they are now, and the browsers whose manifest was written this time.
BrowserBridgeSetup withManifestsInstalled(BrowserBridgeSetup setup, ManifestInstall install);

} // namespace vesper::bridge
