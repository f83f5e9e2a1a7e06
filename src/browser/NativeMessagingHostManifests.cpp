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
    const QString config = homePath + QStringLiteral("/.config/");
    const QString hosts = QStringLiteral("/NativeMessagingHosts");
    return {
        {QStringLiteral("Chromium"), config + QStringLiteral("chromium") + hosts, false},
        {QStringLiteral("Google Chrome"), config + QStringLiteral("google-chrome") + hosts, false},
        {QStringLiteral("Brave Browser"), config + QStringLiteral("BraveSoftware/Brave-Browser") + hosts, false},
        {QStringLiteral("Microsoft Edge"), config + QStringLiteral("microsoft-edge") + hosts, false},
        {QStringLiteral("Vivaldi"), config + QStringLiteral("vivaldi") + hosts, false},
        // Opera keeps its profile here; where it reads Google Chrome's folder instead, that one is written too.
        {QStringLiteral("Opera"), config + QStringLiteral("opera") + hosts, false},
        {QStringLiteral("Firefox"), homePath + QStringLiteral("/.mozilla/native-messaging-hosts"), true},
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

QStringList installNativeMessagingHostManifests(const QString& bridgeExecutablePath, const QString& homePath)
{
    QStringList failures;
    const QString fileName = QLatin1String(kNativeMessagingHostName) + QStringLiteral(".json");
    for (const NativeMessagingHostFolder& folder : nativeMessagingHostFolders(homePath)) {
        const QByteArray manifest = nativeMessagingHostManifest(bridgeExecutablePath, folder.firefoxForm);
        if (const std::optional<QString> failure = platform::writeFileIfChanged(folder.path + u'/' + fileName, manifest))
            failures.append(folder.browserName + QStringLiteral(": ") + *failure);
    }
    return failures;
}

QString bundledBridgeExecutablePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vesperan-browser-bridge");
}

} // namespace vesper::bridge
