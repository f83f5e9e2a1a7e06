#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vesper {
struct SupportedBrowser;
} // namespace vesper

namespace vesper::bridge {

/// The extension's id in Chromium-family browsers, fixed by the public key in its manifest.
inline constexpr char kChromiumExtensionId[] = "fdjnifhenjmcmdkheedgfkjoofcbhank";
/// The extension's id in Firefox.
inline constexpr char kFirefoxExtensionId[] = "browser-bridge@vesperan.app";

/// Where one browser looks for the user's native-messaging host manifests.
struct NativeMessagingHostFolder
{
    /// The browser's name in the browser table.
    QString browserName;
    /// The browser's own folder that holds the hosts folder. Where something else than a folder is at its place, the
    /// browser cannot be there, and the hosts folder is left alone.
    QString configurationPath;
    /// A hosts folder it reads.
    QString path;
    /// Firefox names the allowed extensions by id; the Chromium family by origin.
    bool firefoxForm = false;

    bool operator==(const NativeMessagingHostFolder&) const = default;
};

/// The user's folders the browsers keep their configuration in.
struct UserFolders
{
    /// The home folder.
    QString home;
    /// $XDG_CONFIG_HOME, by default ~/.config.
    QString configuration;
};

/// The user's folders of the running process.
UserFolders currentUserFolders();

/// The hosts folders of Chromium, Google Chrome, Brave, Microsoft Edge, Vivaldi, Opera and Firefox. Firefox has
/// two: the one under ~/.mozilla that it reads, and the one under the configuration folder, where newer versions make
/// a new profile (a ~/.mozilla that holds only the hosts folder does not move it there).
QList<NativeMessagingHostFolder> nativeMessagingHostFolders(const UserFolders& folders);

/// The host manifest that lets only our extension start the bridge at this absolute path.
QByteArray nativeMessagingHostManifest(const QString& bridgeExecutablePath, bool firefoxForm);

/// A browser whose manifest could not be written, so it cannot start the bridge.
struct ManifestInstallFailure
{
    QString browserName;
    QString reason;

    bool operator==(const ManifestInstallFailure&) const = default;
};

/// What installing the manifests did.
struct ManifestInstall
{
    QList<ManifestInstallFailure> failures;
    /// The browsers whose manifest was written now, since it was missing or said something else: an extension of
    /// theirs that already runs finds it only at its next try.
    QStringList writtenFor;

    bool operator==(const ManifestInstall&) const = default;
};

/// Whether a browser of the browser table is installed on this computer: the platform tells, from the browser's
/// programs and desktop-file ids.
using BrowserInstalled = std::function<bool(const SupportedBrowser&)>;

/// Writes the manifest "com.vesper.app.bridge.json" into the hosts folders of every supported browser that is on this
/// computer: one of its own folders is there, or it is installed and has not run yet, so that its first run finds the
/// manifest at once. A browser that is neither gets no folder. Missing folders are made for their owner only, as the
/// browsers make their own; a file that already says the same is left alone, and a changed one is replaced
/// atomically.
ManifestInstall installNativeMessagingHostManifests(const QString& bridgeExecutablePath, const UserFolders& folders,
                                                    const BrowserInstalled& isInstalled);

/// The bridge installed beside the running application.
QString bundledBridgeExecutablePath();

} // namespace vesper::bridge
