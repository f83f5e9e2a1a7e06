/*
 * Checks the update feed from its bytes up to the running updater. A feed is a JSON envelope
 * holding a release and a detached signature over it; readSignedUpdateFeed yields either the
 * release or a sentence saying why not, and judgeRelease compares a release with the running
 * version and build. The fixture then lets a SignedFeedUpdater fetch such feeds from a loopback
 * server, with its settings in an in-memory store. An updater must be started before it checks,
 * and each check ends in one checkFinished signal.
 */
#include "platform/linux/SignedFeedUpdater.h"
#include "platform/linux/SignedUpdateFeed.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "support/EventWait.h"
#include "support/LoopbackAccountService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace vesper::platform;
using vesper::test::LoopbackAccountService;

namespace {

/// A signing key pair of the test's own, made fresh for each test.
struct SigningKey
{
    // Both buffers get their full size here, because libsodium writes into them through raw
    // pointers and cannot grow them.
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    SigningKey()
    {
        // sodium_init returns 0 the first time, 1 when the library is already initialised and -1
        // on failure, so later keys of the same run pass as well.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }

    QByteArray sign(const QByteArray& message) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        // The length argument may be null: a detached signature has the fixed size
        // crypto_sign_BYTES.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
};

QByteArray releaseJson(const QString& version, const QString& build, const QString& page)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                     {QStringLiteral("build"), build},
                                     {QStringLiteral("releasePage"), page}})
        .toJson(QJsonDocument::Compact);
}

// The release travels as base64 so that exactly the signed bytes arrive. As a nested JSON object
// it could be written out differently, and the signature would no longer match.
QByteArray envelope(const QByteArray& release, const QByteArray& signature)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("release"), QString::fromLatin1(release.toBase64())},
                                     {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}})
        .toJson(QJsonDocument::Compact);
}

// The signature covers the raw release bytes, not their base64 form.
QByteArray signedFeed(const SigningKey& key, const QByteArray& release)
{
    return envelope(release, key.sign(release));
}

const QString kPage = QStringLiteral("https://vesperan.app/releases/1.5");

} // namespace

TEST(SignedFeedUpdater, OnlyAFeedSignedWithTheKeyIsRead)
{
    const SigningKey key;
    const SigningKey stranger;
    const QByteArray release = releaseJson(QStringLiteral("1.5"), QStringLiteral("31"), kPage);

    EXPECT_EQ(std::get<FeedRelease>(readSignedUpdateFeed(signedFeed(key, release), key.publicKey)),
              (FeedRelease{QStringLiteral("1.5"), QStringLiteral("31"), QUrl(kPage)}));

    QByteArray tampered = release;
    // Replaces the version and also the "1.5" at the end of the page's address. The result is
    // still well-formed JSON, so only the signature can give the change away.
    tampered.replace("1.5", "9.5");
    const QString untrusted = QStringLiteral("The update feed is not signed with Vesperan's key.");
    // A signature that is too short or empty gets the same answer as a wrong one and is not
    // reported as an unreadable feed.
    const std::pair<const char*, QByteArray> refused[] = {
        {"signed by another key", signedFeed(stranger, release)},
        {"release changed after signing", envelope(tampered, key.sign(release))},
        {"signature cut short", envelope(release, key.sign(release).chopped(1))},
        {"no signature", envelope(release, QByteArray())},
    };
    for (const auto& [name, feed] : refused)
        EXPECT_EQ(std::get<QString>(readSignedUpdateFeed(feed, key.publicKey)), untrusted) << name;

    const QString unreadable = QStringLiteral("The update feed could not be read.");
    // The first two fail before any signature counts. The others are properly signed with the
    // right key, so they show that a valid signature does not excuse bad contents: the page must
    // be https without credentials, and the version must be a string that parses as a version.
    const std::pair<const char*, QByteArray> malformed[] = {
        {"not JSON", QByteArray("<rss/>")},
        {"release not base64", QByteArray(R"({"release":"***","signature":"AAAA"})")},
        {"signed release without a page", signedFeed(key, R"({"version":"1.5","build":"31"})")},
        {"signed release with an http page",
         signedFeed(key, releaseJson("1.5", "31", QStringLiteral("http://vesperan.app/releases")))},
        {"signed release with credentials in the page",
         signedFeed(key, releaseJson("1.5", "31", QStringLiteral("https://u:p@vesperan.app/releases")))},
        {"signed release with a number for a version",
         signedFeed(key, R"({"version":1.5,"build":"31","releasePage":"https://vesperan.app/r"})")},
        {"signed release with a version that is no version", signedFeed(key, releaseJson("one.five", "31", kPage))},
    };
    for (const auto& [name, feed] : malformed)
        EXPECT_EQ(std::get<QString>(readSignedUpdateFeed(feed, key.publicKey)), unreadable) << name;
}

TEST(SignedFeedUpdater, ReleasesAreJudgedByVersionThenBuild)
{
    struct Case
    {
        const char* release;
        const char* build;
        const char* running;
        const char* runningBuild;
        UpdateCheckResult::Kind kind;
    };
    using Kind = UpdateCheckResult::Kind;
    // Versions compare number by number, so 1.10 is newer than 1.9 although it sorts lower as
    // text, and build 1 against 99 no longer matters. Builds decide only between equal versions:
    // 1.4.0 equals 1.4, and 27 against 27 is up to date. A build that is no number never counts as
    // newer, and an unreadable running version makes the check fail.
    const Case cases[] = {
        {"1.5", "31", "1.4", "27", Kind::updateAvailable}, {"1.10", "1", "1.9", "99", Kind::updateAvailable},
        {"1.4", "28", "1.4", "27", Kind::updateAvailable}, {"1.4.0", "27", "1.4", "27", Kind::upToDate},
        {"1.4", "27", "1.4", "27", Kind::upToDate},        {"1.3", "99", "1.4", "27", Kind::upToDate},
        {"1.4", "x", "1.4", "27", Kind::upToDate},         {"1.5", "31", "Unknown", "27", Kind::failed},
    };
    for (const Case& c : cases) {
        const UpdateCheckResult result =
            judgeRelease({QString::fromLatin1(c.release), QString::fromLatin1(c.build), QUrl(kPage)},
                         QString::fromLatin1(c.running), QString::fromLatin1(c.runningBuild));
        EXPECT_EQ(result.kind, c.kind) << c.release << " vs " << c.running;
        // The page is handed on only with an available update; otherwise it stays empty.
        EXPECT_EQ(result.releasePage, c.kind == Kind::updateAvailable ? QUrl(kPage) : QUrl()) << c.release;
    }
}

class SignedFeedUpdaterTest : public ::testing::Test
{
protected:
    ApplicationInfoLookup info(QString feedPath = QStringLiteral("updates/feed.json")) const
    {
        return infoWithFeed(service.baseURL().toString() + u'/' + feedPath);
    }

    // Plays the application's info entries: a running version 1.4 with build 27, the feed address
    // and the base64 public key. The lambda captures copies, since it is called after this
    // function has returned.
    ApplicationInfoLookup infoWithFeed(const QString& feed) const
    {
        const QString publicKey = QString::fromLatin1(key.publicKey.toBase64());
        return [feed, publicKey](const QString& name) -> std::optional<QString> {
            if (name == kUpdateFeedURLKey)
                return feed;
            if (name == kUpdatePublicKeyKey)
                return publicKey;
            if (name == QStringLiteral("CFBundleShortVersionString"))
                return QStringLiteral("1.4");
            if (name == QStringLiteral("CFBundleVersion"))
                return QStringLiteral("27");
            return std::nullopt;
        };
    }

    // Queues one reply for the feed's path, so call it before each check that is to reach the
    // server.
    void serve(const QByteArray& body, int status = 200)
    {
        LoopbackAccountService::Reply reply;
        reply.status = status;
        reply.body = body;
        service.enqueue(QStringLiteral("GET updates/feed.json"), reply);
    }

    // Runs one check to its end. The spy is connected before the check starts, so that even a
    // signal sent at once is caught. Without a signal a default result is returned, which spares
    // the caller a crash on an empty list.
    UpdateCheckResult check(SignedFeedUpdater& updater)
    {
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        EXPECT_TRUE(vesper::test::runEventsUntil([&] { return finished.size() == 1; }));
        return finished.isEmpty() ? UpdateCheckResult{} : finished.first().first().value<UpdateCheckResult>();
    }

    // The updaters are locals of the test bodies and are destroyed before these members, so the
    // store pointer they hold stays valid.
    SigningKey key;
    LoopbackAccountService service;
    doubles::InMemoryKeyValueStore store;
};

TEST_F(SignedFeedUpdaterTest, ASignedNewerReleaseIsReportedWithItsPage)
{
    SignedFeedUpdater updater(info(), &store);
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    EXPECT_TRUE(service.requests().isEmpty()) << "an unstarted updater checks nothing";

    // Connected before start, so that the change to true is recorded as well.
    QSignalSpy canCheck(&updater, &Updater::canCheckForUpdatesChanged);
    updater.start();
    EXPECT_TRUE(updater.canCheckForUpdates());

    serve(signedFeed(key, releaseJson(QStringLiteral("1.5"), QStringLiteral("31"), kPage)));
    const UpdateCheckResult result = check(updater);
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::updateAvailable);
    // The reported version joins the release's version and build.
    EXPECT_EQ(result.version, QStringLiteral("1.5 (31)"));
    EXPECT_EQ(result.releasePage, QUrl(kPage));
    EXPECT_TRUE(result.userInitiated);
    // Exactly one request also shows that the call made before start was dropped and not kept for
    // later.
    EXPECT_EQ(service.requests(QStringLiteral("GET updates/feed.json")).size(), 1);
    // Started, busy while the feed was fetched, free again.
    QList<bool> flags;
    for (const QList<QVariant>& arguments : canCheck)
        flags.append(arguments.first().toBool());
    EXPECT_EQ(flags, (QList<bool>{true, false, true}));
    EXPECT_TRUE(updater.canCheckForUpdates());

    // The same version and build as the running application, checked with the same updater to show
    // that it can be used again.
    serve(signedFeed(key, releaseJson(QStringLiteral("1.4"), QStringLiteral("27"), kPage)));
    EXPECT_EQ(check(updater).kind, UpdateCheckResult::Kind::upToDate);
}

TEST_F(SignedFeedUpdaterTest, ForgedBrokenOrMissingFeedsFailWithTheirReason)
{
    const SigningKey stranger;
    // Newer than the running 1.4, so if the stranger's signature were accepted the result would be
    // an available update and not a failure.
    const QByteArray newer = releaseJson(QStringLiteral("2.0"), QStringLiteral("40"), kPage);
    struct Case
    {
        const char* name;
        QByteArray body;
        int status;
        QString failure;
    };
    const Case cases[] = {
        {"signed by a stranger", signedFeed(stranger, newer), 200,
         QStringLiteral("The update feed is not signed with Vesperan's key.")},
        {"not a feed", QByteArray("hello"), 200, QStringLiteral("The update feed could not be read.")},
        {"server error", QByteArray(), 500,
         QStringLiteral("The update feed could not be fetched: the server answered 500.")},
        {"oversized", QByteArray(SignedFeedUpdater::kMaximumFeedBytes + 10, ' '), 200,
         QStringLiteral("The update feed is larger than an update feed can be.")},
    };
    // One updater serves all cases, so each failed check must leave it able to run the next.
    SignedFeedUpdater updater(info(), &store);
    updater.start();
    for (const Case& c : cases) {
        serve(c.body, c.status);
        const UpdateCheckResult result = check(updater);
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed) << c.name;
        EXPECT_TRUE(result.releasePage.isEmpty()) << c.name;
        EXPECT_EQ(result.failure, c.failure) << c.name;
        EXPECT_TRUE(updater.canCheckForUpdates()) << c.name;
    }
}

TEST_F(SignedFeedUpdaterTest, AutomaticChecksAreStoredAndRunOnlyWhenOn)
{
    SignedFeedUpdater::Timing quick;
    // Short delays make an automatic check due almost at once, so the silence below is down to the
    // switch and not to a long wait.
    quick.firstAutomaticCheckDelayMs = 10;
    quick.automaticCheckIntervalMs = 10;
    {
        SignedFeedUpdater updater(info(), &store, quick);
        EXPECT_FALSE(updater.automaticallyChecksForUpdates());
        updater.start();
        // Switched off, no automatic check happens however long the updater runs.
        vesper::test::runEventsUntil([] { return false; }, 60);
        EXPECT_TRUE(service.requests().isEmpty());

        // Queued only now, after the quiet period has shown that no request was made.
        serve(signedFeed(key, releaseJson(QStringLiteral("1.5"), QStringLiteral("31"), kPage)));
        QSignalSpy finished(&updater, &Updater::checkFinished);
        // Switching on while the updater runs must be enough to get a check going; it is not
        // started again. The choice is stored at once, as text.
        updater.setAutomaticallyChecksForUpdates(true);
        EXPECT_EQ(store.string(SignedFeedUpdater::kAutomaticChecksKey), QStringLiteral("true"));
        // Waits for at least one result and not for exactly one, since at this interval further
        // checks may follow before the loop looks.
        ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !finished.isEmpty(); }));
        const auto result = finished.first().first().value<UpdateCheckResult>();
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::updateAvailable);
        // This flag tells an automatic check from one asked for through checkForUpdates.
        EXPECT_FALSE(result.userInitiated);
        updater.setAutomaticallyChecksForUpdates(false);
    }
    EXPECT_EQ(store.string(SignedFeedUpdater::kAutomaticChecksKey), QStringLiteral("false"));
    // Written straight into the store, so the new updater below can know the setting only by
    // reading it there, and does so without being started.
    store.setString(SignedFeedUpdater::kAutomaticChecksKey, QStringLiteral("true"));
    EXPECT_TRUE(SignedFeedUpdater(info(), &store).automaticallyChecksForUpdates());
}

TEST_F(SignedFeedUpdaterTest, AFeedThatTricklesInIsGivenUpAtTheCheckDeadline)
{
    // A feed server on 127.0.0.1 that promises a feed and sends one byte of it now and then, never falling silent
    // long enough for the transfer time-out.
    QTcpServer trickle;
    // No port is given, so the system picks a free one, which serverPort returns below.
    ASSERT_TRUE(trickle.listen(QHostAddress::LocalHost));
    QTimer drip;
    QList<QTcpSocket*> clients;
    QObject::connect(&trickle, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket* client = trickle.nextPendingConnection()) {
            // At one byte every 50 ms the promised 100000 bytes would take 5000 seconds, so the
            // body cannot be complete within this test.
            client->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
            clients.append(client);
        }
    });
    QObject::connect(&drip, &QTimer::timeout, [&] {
        for (QTcpSocket* client : clients)
            client->write(" ");
    });
    drip.start(50);

    SignedFeedUpdater::Timing timing;
    // Forty times the drip interval before scaling, so this time-out should not be what ends the
    // check.
    timing.transferTimeoutMs = vesper::test::scaledMilliseconds(2000);
    // Limits the check as a whole, however steadily bytes arrive; about a dozen will have come by
    // then.
    timing.checkDeadlineMs = 600;
    SignedFeedUpdater updater(infoWithFeed(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(trickle.serverPort())),
                              &store, timing);
    updater.start();
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.checkForUpdates();
    // Busy from the moment the check begins, before any event has been handled.
    EXPECT_FALSE(updater.canCheckForUpdates());
    // Far longer than the deadline; the drip never pauses for the transfer time-out.
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !finished.isEmpty(); }, 6000));
    const auto result = finished.first().first().value<UpdateCheckResult>();
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
    // The wording names the slow arrival, which sets this apart from the failure for a server's
    // error status.
    EXPECT_EQ(result.failure, QStringLiteral("The update feed could not be fetched: it took too long to arrive."));
    EXPECT_TRUE(updater.canCheckForUpdates());
    // Proves that the updater did connect, so the failure was not that of an unreachable server.
    EXPECT_FALSE(clients.isEmpty());
}
