#include "browser/NativeMessagingHostManifests.h"

#include "browser/SupportedBrowsers.h"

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

/// A computer with these browsers installed, by their names in the browser table.
BrowserInstalled installedOnly(const QStringList& names)
{
    return [names](const SupportedBrowser& browser) { return names.contains(browser.appName); };
}

const BrowserInstalled kNoBrowserInstalled = installedOnly({});
const BrowserInstalled kEveryBrowserInstalled = [](const SupportedBrowser&) { return true; };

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
    EXPECT_TRUE(
        installNativeMessagingHostManifests(bridge, defaultFolders(home), kNoBrowserInstalled).failures.isEmpty());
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

QFileDevice::Permissions ownerOnly()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
           QFileDevice::WriteUser | QFileDevice::ExeUser;
}

/// On a new account the browsers make their folders only when they first run, after the application started: the
/// manifests are where each installed browser looks before that, in folders made as the browsers make their own.
TEST(NativeMessagingHostManifests, EveryInstalledBrowserGetsAManifestBeforeItFirstRuns)
{
    QTemporaryDir home;
    const QString bridge = QStringLiteral("/opt/Vesperan/vesperan-browser-bridge");
    const ManifestInstall first =
        installNativeMessagingHostManifests(bridge, defaultFolders(home), kEveryBrowserInstalled);
    EXPECT_TRUE(first.failures.isEmpty());
    EXPECT_EQ(first.writtenFor,
              (QStringList{QStringLiteral("Chromium"), QStringLiteral("Google Chrome"), QStringLiteral("Brave Browser"),
                           QStringLiteral("Microsoft Edge"), QStringLiteral("Vivaldi"), QStringLiteral("Opera"),
                           QStringLiteral("Firefox")}));
    for (const NativeMessagingHostFolder& folder : nativeMessagingHostFolders(defaultFolders(home))) {
        SCOPED_TRACE(qPrintable(folder.path));
        EXPECT_TRUE(QFileInfo::exists(folder.path + u'/' + kManifestName));
        // Every folder made on the way is the user's alone, the browser's own folder and ~/.config too.
        for (QString made = folder.path; made != home.path(); made = QFileInfo(made).path())
            EXPECT_EQ(QFileInfo(made).permissions(), ownerOnly()) << qPrintable(made);
    }

    // The next start finds them all in place and writes nothing.
    const ManifestInstall again =
        installNativeMessagingHostManifests(bridge, defaultFolders(home), kEveryBrowserInstalled);
    EXPECT_EQ(again, ManifestInstall{});
}

TEST(NativeMessagingHostManifests, FoldersThereAlreadyAreKeptAsTheyAre)
{
    QTemporaryDir home;
    // Another program made ~/.config readable to all, Firefox has run with its older layout, and Chromium is installed.
    makeFolders(home, {QStringLiteral(".config/gtk-3.0"), QStringLiteral(".mozilla/firefox")});
    const QFileDevice::Permissions readable = QFileInfo(home.filePath(QStringLiteral(".config"))).permissions();
    ASSERT_NE(readable, ownerOnly());
    const QString bridge = QStringLiteral("/opt/Vesperan/vesperan-browser-bridge");
    EXPECT_TRUE(installNativeMessagingHostManifests(bridge, defaultFolders(home), installedOnly({"Chromium"}))
                    .failures.isEmpty());

    EXPECT_EQ(QFileInfo(home.filePath(QStringLiteral(".config"))).permissions(), readable);
    EXPECT_EQ(QFileInfo(home.filePath(QStringLiteral(".mozilla"))).permissions(), readable);
    EXPECT_EQ(QFileInfo(home.filePath(QStringLiteral(".config/chromium"))).permissions(), ownerOnly());
    EXPECT_TRUE(QFileInfo::exists(manifestPath(home, QStringLiteral(".mozilla/native-messaging-hosts"))));
    EXPECT_TRUE(QFileInfo::exists(manifestPath(home, QStringLiteral(".config/mozilla/native-messaging-hosts"))));
    EXPECT_EQ(QDir(home.filePath(QStringLiteral(".mozilla"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("firefox"), QStringLiteral("native-messaging-hosts")}));
}

/// A browser gets its folders only where it is: installed, or with a folder of its own in place. A user who lists
/// ~/.config finds no folder of a browser never installed.
TEST(NativeMessagingHostManifests, NoFolderForABrowserThatIsNotThere)
{
    struct Case
    {
        const char* name;
        QStringList installed;
        QStringList folders;
        QStringList written;
    };
    const QString chromium = QStringLiteral(".config/chromium/NativeMessagingHosts");
    const QString firefox = QStringLiteral(".mozilla/native-messaging-hosts");
    const QString newerFirefox = QStringLiteral(".config/mozilla/native-messaging-hosts");
    const Case cases[] = {
        {"only Firefox and Chromium installed", {"Firefox", "Chromium"}, {}, {chromium, firefox, newerFirefox}},
        {"nothing installed", {}, {}, {}},
        {"a browser that ran here, its program not found",
         {},
         {".config/vivaldi"},
         {".config/vivaldi/NativeMessagingHosts"}},
        // Firefox reads ~/.mozilla's hosts folder even where it made its profile in the configuration folder.
        {"Firefox's profile in the configuration folder", {}, {".config/mozilla/firefox"}, {firefox, newerFirefox}},
        {"a browser the table has no hosts folder for", {"Safari", "Arc"}, {}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        makeFolders(home, row.folders);
        const ManifestInstall install = installNativeMessagingHostManifests(
            QStringLiteral("/a/bridge"), defaultFolders(home), installedOnly(row.installed));
        EXPECT_TRUE(install.failures.isEmpty());
        for (const NativeMessagingHostFolder& folder : nativeMessagingHostFolders(defaultFolders(home))) {
            const QString hosts = QDir(home.path()).relativeFilePath(folder.path);
            const QString configuration = QDir(home.path()).relativeFilePath(folder.configurationPath);
            SCOPED_TRACE(qPrintable(hosts));
            const bool made = std::any_of(row.folders.begin(), row.folders.end(), [&](const QString& madeFolder) {
                return madeFolder == configuration || madeFolder.startsWith(configuration + u'/');
            });
            EXPECT_EQ(QFileInfo::exists(manifestPath(home, hosts)), row.written.contains(hosts));
            EXPECT_EQ(QFileInfo::exists(folder.configurationPath), made || row.written.contains(hosts));
        }
    }
}

TEST(NativeMessagingHostManifests, AFileWhereABrowsersFolderWouldBeIsNoBrowser)
{
    QTemporaryDir home;
    makeFolders(home, {QStringLiteral(".config")});
    QFile notABrowser(home.filePath(QStringLiteral(".config/opera")));
    ASSERT_TRUE(notABrowser.open(QIODevice::WriteOnly));
    notABrowser.close();

    const ManifestInstall install =
        installNativeMessagingHostManifests(QStringLiteral("/a/bridge"), defaultFolders(home), kEveryBrowserInstalled);
    EXPECT_TRUE(install.failures.isEmpty());
    EXPECT_FALSE(install.writtenFor.contains(QStringLiteral("Opera")));
    EXPECT_TRUE(install.writtenFor.contains(QStringLiteral("Vivaldi")));
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral(".config/opera"))).isFile());
}

ino_t inodeOf(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_ino;
}

/// A new Firefox makes its profile in the configuration folder and no ~/.mozilla, yet reads the hosts folder under
/// ~/.mozilla; the Chromium family keeps its folders in $XDG_CONFIG_HOME wherever that is, and an installed Google
/// Chrome that has not run yet makes its folder there.
TEST(NativeMessagingHostManifests, BrowsersInTheConfigurationFolderWhereverItIs)
{
    QTemporaryDir home;
    QTemporaryDir configuration;
    const UserFolders folders{home.path(), configuration.path()};
    makeFolders(configuration, {QStringLiteral("mozilla/firefox"), QStringLiteral("chromium")});
    // The default configuration folder is not the user's: no browser of theirs looks there.
    makeFolders(home, {QStringLiteral(".config/google-chrome")});
    const QString bridge = QStringLiteral("/opt/Vesperan/vesperan-browser-bridge");
    EXPECT_TRUE(
        installNativeMessagingHostManifests(bridge, folders, installedOnly({"Google Chrome"})).failures.isEmpty());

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
    EXPECT_TRUE(QFileInfo::exists(manifestPath(configuration, QStringLiteral("google-chrome/NativeMessagingHosts"))));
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
    const auto install = [&home](const char* bridge) {
        return installNativeMessagingHostManifests(QString::fromUtf8(bridge), defaultFolders(home),
                                                   kEveryBrowserInstalled);
    };
    ASSERT_TRUE(install("/a/bridge").writtenFor.contains(QStringLiteral("Firefox")));
    // A written manifest is a new file moved into place, so its inode tells whether it was written again.
    const ino_t first = inodeOf(path);
    EXPECT_EQ(install("/a/bridge"), ManifestInstall{});
    EXPECT_EQ(inodeOf(path), first);

    // The bridge moved: every browser gets the new path, and each is named as written to once.
    const ManifestInstall moved = install("/b/bridge");
    EXPECT_TRUE(moved.failures.isEmpty());
    EXPECT_EQ(moved.writtenFor.size(), 7);
    EXPECT_EQ(moved.writtenFor.count(QStringLiteral("Firefox")), 1);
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
        installNativeMessagingHostManifests(QStringLiteral("/a/bridge"), defaultFolders(home), kNoBrowserInstalled)
            .failures;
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
