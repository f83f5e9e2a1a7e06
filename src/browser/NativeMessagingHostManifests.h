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
    QString browserName;
    QString path;
    /// Firefox names the allowed extensions by id; the Chromium family by origin.
    bool firefoxForm = false;

    bool operator==(const NativeMessagingHostFolder&) const = default;
};

/// The folders of Chromium, Google Chrome, Brave, Microsoft Edge, Vivaldi, Opera and Firefox under the home folder.
QList<NativeMessagingHostFolder> nativeMessagingHostFolders(const QString& homePath);

/// The host manifest that lets only our extension start the bridge at this absolute path.
QByteArray nativeMessagingHostManifest(const QString& bridgeExecutablePath, bool firefoxForm);

/// Writes the manifest "com.vesper.app.bridge.json" into every browser's folder, creating the folders; a file
/// that already says the same is left alone, and a changed one is replaced atomically. Returns one text per
/// folder that could not be written, naming its browser.
QStringList installNativeMessagingHostManifests(const QString& bridgeExecutablePath, const QString& homePath);

/// The bridge installed beside the running application.
QString bundledBridgeExecutablePath();

} // namespace vesper::bridge
