/*
 * Starts listening for bridges, installs the browsers' host manifests, and keeps what failed for
 * later display. setUpBrowserBridge() does both steps in one call, and withManifestsInstalled()
 * puts the manifest outcome into the result, so that a later installation can update it without
 * touching the socket. Failures are stored raw and become text only in message() and reasonFor().
 */
#include "browser/BrowserBridgeSetup.h"

#include "browser/BrowserHubServer.h"

#include <QStringList>

namespace vesper::bridge {

namespace {

QString listenFailureText(const QString& failure)
{
    return QStringLiteral("Browser bridge unavailable: ") + failure;
}

QString manifestFailureText(const ManifestInstallFailure& failure)
{
    return QStringLiteral("Browser bridge could not be registered with ") + failure.browserName + QStringLiteral(": ") +
           failure.reason;
}

} // namespace

std::optional<QString> BrowserBridgeSetupFailures::message() const
{
    QStringList lines;
    if (listenFailure)
        lines.append(listenFailureText(*listenFailure));
    for (const ManifestInstallFailure& failure : manifestFailures)
        lines.append(manifestFailureText(failure));
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

std::optional<QString> BrowserBridgeSetupFailures::reasonFor(const QString& browserName) const
{
    // A listen failure hides the browser's own manifest failure here, whereas message() lists
    // both.
    if (listenFailure)
        return listenFailureText(*listenFailure);
    for (const ManifestInstallFailure& failure : manifestFailures) {
        if (failure.browserName == browserName)
            return manifestFailureText(failure);
    }
    // Nothing means only that the set-up knows of no obstacle, not that the browser is connected.
    return std::nullopt;
}

BrowserBridgeSetup setUpBrowserBridge(BrowserHubServer& server, const std::optional<QString>& runtimeFolder,
                                      const QString& bridgeExecutablePath, const UserFolders& folders,
                                      const BrowserInstalled& isInstalled)
{
    BrowserBridgeSetup setup;
    // Holds a reason only on failure. The manifests are installed below even when listening
    // failed.
    setup.failures.listenFailure =
        runtimeFolder ? server.listen(*runtimeFolder)
                      : QStringLiteral("There is no runtime folder (XDG_RUNTIME_DIR) for the browser bridge.");
    return withManifestsInstalled(std::move(setup),
                                  installNativeMessagingHostManifests(bridgeExecutablePath, folders, isInstalled));
}

BrowserBridgeSetup withManifestsInstalled(BrowserBridgeSetup setup, ManifestInstall install)
{
    // Replaced, not merged, so a manifest failure that has since been cured disappears. The listen
    // failure is carried over from the given set-up.
    setup.failures.manifestFailures = std::move(install.failures);
    setup.manifestsWrittenFor = std::move(install.writtenFor);
    return setup;
}

} // namespace vesper::bridge
