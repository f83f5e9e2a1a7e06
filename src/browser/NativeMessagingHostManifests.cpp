#include "browser/NativeMessagingHostManifests.h"

#include "browser/bridge/BridgeProtocol.h"
#include "platform/FileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

namespace vesper::bridge {

UserFolders currentUserFolders()
{
    return {QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
}

QList<NativeMessagingHostFolder> nativeMessagingHostFolders(const UserFolders& folders)
{
    const auto chromiumFamily = [&folders](const QString& name, const QString& folder) {
        const QString configuration = folders.configuration + u'/' + folder;
        return NativeMessagingHostFolder{
            name, {configuration}, configuration + QStringLiteral("/NativeMessagingHosts"), false};
    };
    const QStringList mozilla{folders.home + QStringLiteral("/.mozilla"),
                              folders.configuration + QStringLiteral("/mozilla")};
    return {
        chromiumFamily(QStringLiteral("Chromium"), QStringLiteral("chromium")),
        chromiumFamily(QStringLiteral("Google Chrome"), QStringLiteral("google-chrome")),
        chromiumFamily(QStringLiteral("Brave Browser"), QStringLiteral("BraveSoftware/Brave-Browser")),
        chromiumFamily(QStringLiteral("Microsoft Edge"), QStringLiteral("microsoft-edge")),
        chromiumFamily(QStringLiteral("Vivaldi"), QStringLiteral("vivaldi")),
        // Opera keeps its profile here; where it reads Google Chrome's folder instead, that one is written too.
        chromiumFamily(QStringLiteral("Opera"), QStringLiteral("opera")),
        {QStringLiteral("Firefox"), mozilla, mozilla[0] + QStringLiteral("/native-messaging-hosts"), true},
        {QStringLiteral("Firefox"), mozilla, mozilla[1] + QStringLiteral("/native-messaging-hosts"), true},
    };
}

QByteArray nativeMessagingHostManifest(const QString& bridgeExecutablePath, bool firefoxForm)
{
    QJsonObject manifest{
        {QStringLiteral("name"), QLatin1String(kNativeMessagingHostName)},
        {QStringLiteral("description"), QStringLiteral("Vesperan browser bridge")},
        {QStringLiteral("path"), QFileInfo(bridgeExecutablePath).absoluteFilePath()},
        {QStringLiteral("type"), QStringLiteral("stdio")},
    };
    if (firefoxForm)
        manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{QLatin1String(kFirefoxExtensionId)});
    else
        manifest.insert(QStringLiteral("allowed_origins"),
                        QJsonArray{QStringLiteral("chrome-extension://%1/").arg(QLatin1String(kChromiumExtensionId))});
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

QList<ManifestInstallFailure> installNativeMessagingHostManifests(const QString& bridgeExecutablePath,
                                                                  const UserFolders& folders)
{
    QList<ManifestInstallFailure> failures;
    const QString fileName = QLatin1String(kNativeMessagingHostName) + QStringLiteral(".json");
    for (const NativeMessagingHostFolder& folder : nativeMessagingHostFolders(folders)) {
        if (std::ranges::none_of(folder.configurationPaths,
                                 [](const QString& path) { return QFileInfo(path).isDir(); }))
            continue;
        const QByteArray manifest = nativeMessagingHostManifest(bridgeExecutablePath, folder.firefoxForm);
        if (const std::optional<QString> failure =
                platform::writeFileIfChanged(folder.path + u'/' + fileName, manifest))
            failures.append({folder.browserName, *failure});
    }
    return failures;
}

QString bundledBridgeExecutablePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vesperan-browser-bridge");
}

} // namespace vesper::bridge
