#include "browser/NativeMessagingHostManifests.h"

#include <QCryptographicHash>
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

TEST(NativeMessagingHostManifestsTest, InstalledForEveryBrowserAndLimitedToOurExtension)
{
    QTemporaryDir home;
    const QString bridge = QStringLiteral("/opt/Vesperan/vesperan-browser-bridge");
    EXPECT_TRUE(installNativeMessagingHostManifests(bridge, home.path()).isEmpty());

    struct Case
    {
        const char* folder;
        bool firefox;
    };
    const Case cases[] = {
        {".config/chromium/NativeMessagingHosts", false},
        {".config/google-chrome/NativeMessagingHosts", false},
        {".config/BraveSoftware/Brave-Browser/NativeMessagingHosts", false},
        {".config/microsoft-edge/NativeMessagingHosts", false},
        {".config/vivaldi/NativeMessagingHosts", false},
        {".config/opera/NativeMessagingHosts", false},
        {".mozilla/native-messaging-hosts", true},
    };
    ASSERT_EQ(nativeMessagingHostFolders(home.path()).size(), std::size(cases));
    for (const Case& row : cases) {
        SCOPED_TRACE(row.folder);
        const QJsonObject manifest = readJson(home.filePath(QString::fromUtf8(row.folder)) + u'/' + kManifestName);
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

ino_t inodeOf(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_ino;
}

TEST(NativeMessagingHostManifestsTest, RewrittenAtomicallyOnlyWhenTheBridgeMoves)
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral(".mozilla/native-messaging-hosts/")) + kManifestName;
    ASSERT_TRUE(installNativeMessagingHostManifests(QStringLiteral("/a/bridge"), home.path()).isEmpty());
    // A written manifest is a new file moved into place, so its inode tells whether it was written again.
    const ino_t first = inodeOf(path);
    ASSERT_TRUE(installNativeMessagingHostManifests(QStringLiteral("/a/bridge"), home.path()).isEmpty());
    EXPECT_EQ(inodeOf(path), first);

    ASSERT_TRUE(installNativeMessagingHostManifests(QStringLiteral("/b/bridge"), home.path()).isEmpty());
    EXPECT_NE(inodeOf(path), first);
    EXPECT_EQ(readJson(path).value(QStringLiteral("path")).toString(), "/b/bridge");
}

TEST(NativeMessagingHostManifestsTest, UnwritableFolderIsReportedByBrowser)
{
    QTemporaryDir home;
    // A file where the folder should be cannot be written through, even as root.
    QFile blocker(home.filePath(QStringLiteral(".mozilla")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList failures = installNativeMessagingHostManifests(QStringLiteral("/a/bridge"), home.path());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Firefox: "))) << qPrintable(failures.first());
    EXPECT_TRUE(
        QFileInfo::exists(home.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts/")) + kManifestName));
}

TEST(NativeMessagingHostManifestsTest, RelativeBridgePathIsMadeAbsolute)
{
    const QJsonObject manifest =
        QJsonDocument::fromJson(nativeMessagingHostManifest(QStringLiteral("bin/vesperan-browser-bridge"), false))
            .object();
    EXPECT_TRUE(QFileInfo(manifest.value(QStringLiteral("path")).toString()).isAbsolute());
}

TEST(NativeMessagingHostManifestsTest, ExtensionIdsAreTheOnesTheManifestsGive)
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
