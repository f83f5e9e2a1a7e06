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
    /// The browser's own folder, which it makes when it first runs.
    QString configurationPath;
    /// The hosts folder inside it.
    QString path;
    /// Firefox names the allowed extensions by id; the Chromium family by origin.
    bool firefoxForm = false;

    bool operator==(const NativeMessagingHostFolder&) const = default;
};

/// The folders of Chromium, Google Chrome, Brave, Microsoft Edge, Vivaldi, Opera and Firefox under the home folder.
QList<NativeMessagingHostFolder> nativeMessagingHostFolders(const QString& homePath);

/// The host manifest that lets only our extension start the bridge at this absolute path.
QByteArray nativeMessagingHostManifest(const QString& bridgeExecutablePath, bool firefoxForm);

/// A browser whose manifest could not be written, so it cannot start the bridge.
struct ManifestInstallFailure
{
    QString browserName;
    QString reason;

    bool operator==(const ManifestInstallFailure&) const = default;
};

/// Writes the manifest "com.vesper.app.bridge.json" into the hosts folder of every browser whose own folder is
/// there, creating the hosts folder; a file that already says the same is left alone, and a changed one is
/// replaced atomically. Browsers that are not there get nothing, so nothing is made in their name; one installed
/// later gets its manifest at the next call. Returns the browsers whose manifest could not be written.
QList<ManifestInstallFailure> installNativeMessagingHostManifests(const QString& bridgeExecutablePath,
                                                                  const QString& homePath);

/// The bridge installed beside the running application.
QString bundledBridgeExecutablePath();

} // namespace vesper::bridge
