#include "browser/NativeMessagingHostManifests.h"

#include "browser/bridge/BridgeProtocol.h"
#include "platform/FileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesper::bridge {

QList<NativeMessagingHostFolder> nativeMessagingHostFolders(const QString& homePath)
{
    const auto chromiumFamily = [&homePath](const QString& name, const QString& folder) {
        const QString configuration = homePath + QStringLiteral("/.config/") + folder;
        return NativeMessagingHostFolder{name, configuration, configuration + QStringLiteral("/NativeMessagingHosts"),
                                         false};
    };
    const QString mozilla = homePath + QStringLiteral("/.mozilla");
    return {
        chromiumFamily(QStringLiteral("Chromium"), QStringLiteral("chromium")),
        chromiumFamily(QStringLiteral("Google Chrome"), QStringLiteral("google-chrome")),
        chromiumFamily(QStringLiteral("Brave Browser"), QStringLiteral("BraveSoftware/Brave-Browser")),
        chromiumFamily(QStringLiteral("Microsoft Edge"), QStringLiteral("microsoft-edge")),
        chromiumFamily(QStringLiteral("Vivaldi"), QStringLiteral("vivaldi")),
        // Opera keeps its profile here; where it reads Google Chrome's folder instead, that one is written too.
        chromiumFamily(QStringLiteral("Opera"), QStringLiteral("opera")),
        {QStringLiteral("Firefox"), mozilla, mozilla + QStringLiteral("/native-messaging-hosts"), true},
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
                                                                  const QString& homePath)
{
    QList<ManifestInstallFailure> failures;
    const QString fileName = QLatin1String(kNativeMessagingHostName) + QStringLiteral(".json");
    for (const NativeMessagingHostFolder& folder : nativeMessagingHostFolders(homePath)) {
        if (!QFileInfo(folder.configurationPath).isDir())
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
