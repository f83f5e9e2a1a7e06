/*
 * Installs the JSON manifests through which browsers find and start the native-messaging bridge.
 * The installer lists the candidate hosts folders, works out which browsers are present, and for
 * each of their folders builds the manifest, compares it with the file on disk and writes it only
 * if it differs. A failure in one folder is recorded and the others are still handled. Browser
 * names tie the folder list to the browser table, so both have to spell them alike.
 */
#include "browser/NativeMessagingHostManifests.h"

#include "browser/SupportedBrowsers.h"
#include "browser/bridge/BridgeProtocol.h"
#include "platform/FileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace vesper::bridge {

namespace {

/// The file's contents; nothing when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

/// Makes the folder and those missing above it, each new one for its owner only; folders already there are left as
/// they are.
std::optional<QString> makeOwnerOnlyFolders(const QString& path)
{
    const QFileInfo folder(path);
    if (folder.isDir())
        return std::nullopt;
    const QString parent = folder.absolutePath();
    // The root folder is its own parent, which ends the recursion. For /a/b/c with only /a in
    // place, the calls go up to /a, then make b and after it c.
    if (parent != folder.absoluteFilePath()) {
        if (const std::optional<QString> failure = makeOwnerOnlyFolders(parent))
            return failure;
    }
    // EEXIST is let through because another process may have made the folder since the check
    // above; whether it really is a folder is checked next.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Cannot create the folder %1: %2").arg(path, qt_error_string(errno));
    if (!QFileInfo(path).isDir())
        return QStringLiteral("Cannot create the folder %1: something else is there.").arg(path);
    return std::nullopt;
}

/// A browser's own folder in place: it has run here. Something else than a folder at its place is no browser's.
bool holdsBrowserFolder(const NativeMessagingHostFolder& folder)
{
    return QFileInfo(folder.configurationPath).isDir();
}

/// The browsers on this computer, by name: those with a folder of their own in place, and the installed ones, which
/// are asked about only when none of their folders is there.
QHash<QString, bool> browsersPresent(const QList<NativeMessagingHostFolder>& folders,
                                     const BrowserInstalled& isInstalled)
{
    QHash<QString, bool> present;
    // A name may come up more than once, as Firefox does with two folders: one found and one
    // missing gives true, whatever their order.
    for (const NativeMessagingHostFolder& folder : folders)
        present[folder.browserName] = present.value(folder.browserName) || holdsBrowserFolder(folder);
    for (auto browser = present.begin(); browser != present.end(); ++browser) {
        if (*browser)
            continue;
        // A name that the browser table does not hold stays absent, since there is no entry to ask
        // the platform about.
        for (const SupportedBrowser& supported : supportedBrowsers()) {
            if (supported.appName == browser.key())
                *browser = isInstalled(supported);
        }
    }
    return present;
}

} // namespace

UserFolders currentUserFolders()
{
    return {QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
}

QList<NativeMessagingHostFolder> nativeMessagingHostFolders(const UserFolders& folders)
{
    const auto chromiumFamily = [&folders](const QString& name, const QString& folder) {
        // With the configuration folder /home/u/.config and the folder google-chrome, the manifest
        // goes into /home/u/.config/google-chrome/NativeMessagingHosts.
        const QString configuration = folders.configuration + u'/' + folder;
        return NativeMessagingHostFolder{name, configuration, configuration + QStringLiteral("/NativeMessagingHosts"),
                                         false};
    };
    const auto firefox = [](const QString& configuration) {
        return NativeMessagingHostFolder{QStringLiteral("Firefox"), configuration,
                                         configuration + QStringLiteral("/native-messaging-hosts"), true};
    };
    // The names have to equal the table's appName: browsersPresent looks installed browsers up by
    // them, and failures are reported under them.
    return {
        chromiumFamily(QStringLiteral("Chromium"), QStringLiteral("chromium")),
        chromiumFamily(QStringLiteral("Google Chrome"), QStringLiteral("google-chrome")),
        chromiumFamily(QStringLiteral("Brave Browser"), QStringLiteral("BraveSoftware/Brave-Browser")),
        chromiumFamily(QStringLiteral("Microsoft Edge"), QStringLiteral("microsoft-edge")),
        chromiumFamily(QStringLiteral("Vivaldi"), QStringLiteral("vivaldi")),
        chromiumFamily(QStringLiteral("Opera"), QStringLiteral("opera")),
        firefox(folders.home + QStringLiteral("/.mozilla")),
        firefox(folders.configuration + QStringLiteral("/mozilla")),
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
    // The two forms differ in this one key; the Chromium family wants a whole origin with its
    // closing slash, Firefox the bare id.
    if (firefoxForm)
        manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{QLatin1String(kFirefoxExtensionId)});
    else
        manifest.insert(QStringLiteral("allowed_origins"),
                        QJsonArray{QStringLiteral("chrome-extension://%1/").arg(QLatin1String(kChromiumExtensionId))});
    // QJsonObject keeps its keys sorted, so equal input gives equal bytes, which the installer's
    // comparison with the existing file relies on.
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

ManifestInstall installNativeMessagingHostManifests(const QString& bridgeExecutablePath, const UserFolders& folders,
                                                    const BrowserInstalled& isInstalled)
{
    ManifestInstall install;
    const QString fileName = QLatin1String(kNativeMessagingHostName) + QStringLiteral(".json");
    const QList<NativeMessagingHostFolder> hostFolders = nativeMessagingHostFolders(folders);
    const QHash<QString, bool> present = browsersPresent(hostFolders, isInstalled);
    for (const NativeMessagingHostFolder& folder : hostFolders) {
        const QFileInfo configuration(folder.configurationPath);
        // A missing configuration folder is no reason to skip a browser that is present: with only
        // ~/.mozilla there, Firefox still gets its manifest in both places. A file in the folder's
        // place is passed over without being reported as a failure.
        if (!present.value(folder.browserName) || (configuration.exists() && !configuration.isDir()))
            continue;
        const QString path = folder.path + u'/' + fileName;
        const QByteArray manifest = nativeMessagingHostManifest(bridgeExecutablePath, folder.firefoxForm);
        // A missing or unreadable file yields no value, which never equals the manifest, so it
        // goes on to be written.
        if (readWholeFile(path) == manifest)
            continue;
        // Made as the browser makes its folders: what it later keeps there (cookies, history) is the user's alone.
        std::optional<QString> failure = makeOwnerOnlyFolders(folder.path);
        if (!failure)
            failure = platform::writeFileAtomically(path, manifest);
        // Recorded per folder: Firefox can have two failures, or a failure for one folder and an
        // entry in writtenFor for the other. writtenFor itself names a browser once.
        if (failure)
            install.failures.append({folder.browserName, *failure});
        else if (!install.writtenFor.contains(folder.browserName))
            install.writtenFor.append(folder.browserName);
    }
    return install;
}

// The folder comes from QCoreApplication, so the application object has to exist before this is
// called.
QString bundledBridgeExecutablePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vesperan-browser-bridge");
}

} // namespace vesper::bridge
