#include "browser/NativeMessagingHostManifests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vesper::bridge {
namespace {

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(path);
    return document.object();
}

const QString kExtensionDir = QStringLiteral(VESPER_BROWSER_EXTENSION_DIR);
const QString kManifestName = QStringLiteral("com.vesper.app.bridge.json");

/// Makes the folders of a home folder, as the browsers installed there would have made them.
void makeFolders(const QTemporaryDir& home, const QStringList& folders)
{
    for (const QString& folder : folders)
        ASSERT_TRUE(QDir(home.path()).mkpath(folder)) << qPrintable(folder);
}

QString manifestPath(const QTemporaryDir& home, const QString& hostsFolder)
{
    return home.filePath(hostsFolder) + u'/' + kManifestName;
}

/// The user's folders with the configuration folder where it is by default.
UserFolders defaultFolders(const QTemporaryDir& home)
{
    return {home.path(), home.filePath(QStringLiteral(".config"))};
}

TEST(NativeMessagingHostManifests, InstalledForEveryBrowserThereAndLimitedToOurExtension)
{
    QTemporaryDir home;
    struct Case
    {
        const char* configuration;
        const char* hosts;
        bool firefox;
    };
    const Case cases[] = {
        {".config/chromium", ".config/chromium/NativeMessagingHosts", false},
        {".config/google-chrome", ".config/google-chrome/NativeMessagingHosts", false},
        {".config/BraveSoftware/Brave-Browser", ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts", false},
        {".config/microsoft-edge", ".config/microsoft-edge/NativeMessagingHosts", false},
        {".config/vivaldi", ".config/vivaldi/NativeMessagingHosts", false},
        {".config/opera", ".config/opera/NativeMessagingHosts", false},
        {".mozilla", ".mozilla/native-messaging-hosts", true},
        {".config/mozilla", ".config/mozilla/native-messaging-hosts", true},
    };
    ASSERT_EQ(nativeMessagingHostFolders(defaultFolders(home)).size(), std::size(cases));
    for (const Case& row : cases)
        makeFolders(home, {QString::fromUtf8(row.configuration)});

    const QString bridge = QStringLiteral("/opt/Vesperan/vesperan-browser-bridge");
    EXPECT_TRUE(installNativeMessagingHostManifests(bridge, defaultFolders(home)).isEmpty());
    for (const Case& row : cases) {
        SCOPED_TRACE(row.hosts);
        const QJsonObject manifest = readJson(manifestPath(home, QString::fromUtf8(row.hosts)));
        QJsonObject expected{{QStringLiteral("name"), QStringLiteral("com.vesper.app.bridge")},
                             {QStringLiteral("description"), QStringLiteral("Vesperan browser bridge")},
                             {QStringLiteral("path"), bridge},
                             {QStringLiteral("type"), QStringLiteral("stdio")}};
        if (row.firefox)
            expected.insert(QStringLiteral("allowed_extensions"),
                            QJsonArray{QStringLiteral("browser-bridge@vesperan.app")});
        else
            expected.insert(QStringLiteral("allowed_origins"),
                            QJsonArray{QStringLiteral("chrome-extension://fdjnifhenjmcmdkheedgfkjoofcbhank/")});
        EXPECT_EQ(manifest, expected);
    }
}

TEST(NativeMessagingHostManifests, OnlyBrowsersWhoseFolderIsThereGetAManifestAtEachStart)
{
    QTemporaryDir home;
    // Chromium and Firefox are installed; the others are not, and another program keeps its folder in .config.
    makeFolders(home,
                {QStringLiteral(".config/chromium"), QStringLiteral(".mozilla"), QStringLiteral(".config/gtk-3.0")});
    const QString bridge = QStringLiteral("/opt/Vesperan/vesperan-browser-bridge");
    EXPECT_TRUE(installNativeMessagingHostManifests(bridge, defaultFolders(home)).isEmpty());

    EXPECT_TRUE(QFileInfo::exists(manifestPath(home, QStringLiteral(".config/chromium/NativeMessagingHosts"))));
    EXPECT_TRUE(QFileInfo::exists(manifestPath(home, QStringLiteral(".mozilla/native-messaging-hosts"))));
    // Firefox's other hosts folder, for the versions that keep their profile in the configuration folder.
    EXPECT_EQ(QDir(home.filePath(QStringLiteral(".config"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("chromium"), QStringLiteral("gtk-3.0"), QStringLiteral("mozilla")}));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral(".config"), QStringLiteral(".mozilla")}));

    // Vivaldi is installed later: the next start registers the bridge with it too.
    makeFolders(home, {QStringLiteral(".config/vivaldi")});
    EXPECT_TRUE(installNativeMessagingHostManifests(bridge, defaultFolders(home)).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(manifestPath(home, QStringLiteral(".config/vivaldi/NativeMessagingHosts"))));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral(".config/microsoft-edge"))));

    // A file where a browser's folder would be is no browser.
    QFile notABrowser(home.filePath(QStringLiteral(".config/opera")));
    ASSERT_TRUE(notABrowser.open(QIODevice::WriteOnly));
    notABrowser.close();
    EXPECT_TRUE(installNativeMessagingHostManifests(bridge, defaultFolders(home)).isEmpty());
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral(".config/opera"))).isFile());
}

ino_t inodeOf(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_ino;
}

/// A new Firefox makes its profile in the configuration folder and no ~/.mozilla, yet reads the hosts folder under
/// ~/.mozilla; the Chromium family keeps its folders in $XDG_CONFIG_HOME wherever that is.
TEST(NativeMessagingHostManifests, BrowsersInTheConfigurationFolderWhereverItIs)
{
    QTemporaryDir home;
    QTemporaryDir configuration;
    const UserFolders folders{home.path(), configuration.path()};
    makeFolders(configuration, {QStringLiteral("mozilla/firefox"), QStringLiteral("chromium")});
    // The default configuration folder is not this user's: what is there belongs to no browser of theirs.
    makeFolders(home, {QStringLiteral(".config/google-chrome")});
    const QString bridge = QStringLiteral("/opt/Vesperan/vesperan-browser-bridge");
    EXPECT_TRUE(installNativeMessagingHostManifests(bridge, folders).isEmpty());

    for (const QString& written : {manifestPath(home, QStringLiteral(".mozilla/native-messaging-hosts")),
                                   manifestPath(configuration, QStringLiteral("mozilla/native-messaging-hosts"))}) {
        SCOPED_TRACE(qPrintable(written));
        EXPECT_EQ(readJson(written).value(QStringLiteral("allowed_extensions")).toArray(),
                  QJsonArray{QStringLiteral("browser-bridge@vesperan.app")});
    }
    EXPECT_EQ(readJson(manifestPath(configuration, QStringLiteral("chromium/NativeMessagingHosts")))
                  .value(QStringLiteral("allowed_origins"))
                  .toArray(),
              QJsonArray{QStringLiteral("chrome-extension://fdjnifhenjmcmdkheedgfkjoofcbhank/")});
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral(".config/google-chrome/NativeMessagingHosts"))));
    EXPECT_FALSE(QFileInfo::exists(configuration.filePath(QStringLiteral("google-chrome"))));
}

TEST(NativeMessagingHostManifests, TheConfigurationFolderIsXdgConfigHomeOrItsDefault)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    QTemporaryDir configuration;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
    EXPECT_EQ(currentUserFolders().configuration, configuration.path());
    EXPECT_EQ(currentUserFolders().home, QDir::homePath());
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(currentUserFolders().configuration, QDir::homePath() + QStringLiteral("/.config"));
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST(NativeMessagingHostManifests, RewrittenAtomicallyOnlyWhenTheBridgeMoves)
{
    QTemporaryDir home;
    makeFolders(home, {QStringLiteral(".mozilla")});
    const QString path = home.filePath(QStringLiteral(".mozilla/native-messaging-hosts/")) + kManifestName;
    ASSERT_TRUE(installNativeMessagingHostManifests(QStringLiteral("/a/bridge"), defaultFolders(home)).isEmpty());
    // A written manifest is a new file moved into place, so its inode tells whether it was written again.
    const ino_t first = inodeOf(path);
    ASSERT_TRUE(installNativeMessagingHostManifests(QStringLiteral("/a/bridge"), defaultFolders(home)).isEmpty());
    EXPECT_EQ(inodeOf(path), first);

    ASSERT_TRUE(installNativeMessagingHostManifests(QStringLiteral("/b/bridge"), defaultFolders(home)).isEmpty());
    EXPECT_NE(inodeOf(path), first);
    EXPECT_EQ(readJson(path).value(QStringLiteral("path")).toString(), "/b/bridge");
}

TEST(NativeMessagingHostManifests, UnwritableFolderIsReportedByBrowser)
{
    QTemporaryDir home;
    makeFolders(home, {QStringLiteral(".mozilla"), QStringLiteral(".config/chromium")});
    // A file where the folder should be cannot be written through, even as root.
    QFile blocker(home.filePath(QStringLiteral(".mozilla/native-messaging-hosts")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QList<ManifestInstallFailure> failures =
        installNativeMessagingHostManifests(QStringLiteral("/a/bridge"), defaultFolders(home));
    // Firefox reads its other hosts folder, which is written all the same.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().browserName, "Firefox");
    EXPECT_TRUE(QFileInfo::exists(manifestPath(home, QStringLiteral(".config/mozilla/native-messaging-hosts"))));
    EXPECT_FALSE(failures.first().reason.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(manifestPath(home, QStringLiteral(".config/chromium/NativeMessagingHosts"))));
}

TEST(NativeMessagingHostManifests, RelativeBridgePathIsMadeAbsolute)
{
    const QJsonObject manifest =
        QJsonDocument::fromJson(nativeMessagingHostManifest(QStringLiteral("bin/vesperan-browser-bridge"), false))
            .object();
    EXPECT_TRUE(QFileInfo(manifest.value(QStringLiteral("path")).toString()).isAbsolute());
}

TEST(NativeMessagingHostManifests, ExtensionIdsAreTheOnesTheManifestsGive)
{
    // Chromium derives an extension's id from the public key in its manifest: the first 32 hexadecimal digits of
    // its SHA-256, each digit written as a letter from a to p.
    const QJsonObject chromium = readJson(kExtensionDir + QStringLiteral("/manifest.json"));
    const QByteArray key = QByteArray::fromBase64(chromium.value(QStringLiteral("key")).toString().toLatin1());
    ASSERT_FALSE(key.isEmpty());
    QByteArray id = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    for (char& digit : id)
        digit = static_cast<char>('a' + (digit <= '9' ? digit - '0' : digit - 'a' + 10));
    EXPECT_EQ(id, kChromiumExtensionId);

    const QJsonObject firefox = readJson(kExtensionDir + QStringLiteral("/firefox/manifest.json"));
    EXPECT_EQ(firefox.value(QStringLiteral("browser_specific_settings"))
                  .toObject()
                  .value(QStringLiteral("gecko"))
                  .toObject()
                  .value(QStringLiteral("id"))
                  .toString(),
              QLatin1String(kFirefoxExtensionId));
    for (const QJsonObject& manifest : {chromium, firefox}) {
        EXPECT_EQ(manifest.value(QStringLiteral("permissions")).toArray(),
                  (QJsonArray{QStringLiteral("nativeMessaging"), QStringLiteral("tabs")}));
    }
}

} // namespace
} // namespace vesper::bridge
