#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
    /// The browser's own folders, one of which it makes when it first runs: the browser is there when any is.
    QStringList configurationPaths;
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
/// two: the one under ~/.mozilla that it reads, and the one under the configuration folder, where Firefox makes a
/// new profile when ~/.mozilla is not there.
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

/// Writes the manifest "com.vesper.app.bridge.json" into the hosts folders of every browser one of whose own folders
/// is there, creating the hosts folders; a file that already says the same is left alone, and a changed one is
/// replaced atomically. Browsers that are not there get nothing, so nothing is made in their name; one installed
/// later gets its manifest at the next call. Returns the browsers whose manifest could not be written.
QList<ManifestInstallFailure> installNativeMessagingHostManifests(const QString& bridgeExecutablePath,
                                                                  const UserFolders& folders);

/// The bridge installed beside the running application.
QString bundledBridgeExecutablePath();

} // namespace vesper::bridge
