/*
 * Exercises the account service over real HTTP on the loopback address and checks statuses, tokens
 * and stored records together. The small helpers build one request each, and signInWith chains two
 * of them: the page yields a code, and redeeming it yields an access token. Tests that need only a
 * signed-in user start from issueSession. The load tests run their client in a second process,
 * which signals when it is under way and hands back one number, while this process sends the
 * user's own request. Raw sockets serve where the bytes, the timing or an early close matter.
 * State that a persist handler shares with a test is mostly guarded by a mutex.
 */
#include "account/service/AccountService.h"
#include "account/service/AccountStore.h"
#include "account/service/LocalAccountService.h"
#include "platform/CodeChallenge.h"
#include "support/AnotherUsersPages.h"
#include "support/AttackingProcess.h"
#include "support/EventWait.h"
#include "support/HttpExchange.h"
#include "support/LoopbackDeviceClients.h"
#include "support/SignInCallback.h"
#include "support/TimeScale.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesper;
using accountservice::AccountRecords;
using accountservice::AccountService;

namespace {

// Tests that are not about signing in hand this user straight to issueSession. Its id differs from
// user-apple and user-google, the ids that provider sign-ins are expected to produce, so the two
// kinds of user cannot be confused.
const AccountService::User kAnn{QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}};

// The path is appended as text and parsed together with the base URL, so it may bring its own
// query, as in auth/v1/token?grant_type=refresh_token. It must not start with a slash, since one
// is added here.
QUrl endpoint(const AccountService& service, const QString& path)
{
    return QUrl(service.baseURL().toString() + u'/' + path);
}

// Two credentials go along: the apikey header carries the service's key and the bearer token names
// the sign-in. A 401 therefore speaks about the access token as long as the key is the service's
// own.
test::HttpExchange currentUser(const AccountService& service, const QString& accessToken)
{
    return test::sendHttp(
        "GET", endpoint(service, QStringLiteral("auth/v1/user")),
        {{"apikey", service.anonKey().toUtf8()}, {"Authorization", "Bearer " + accessToken.toUtf8()}});
}

// The JSON body is glued together by hand, so the token must contain nothing that JSON escapes,
// such as a quote or a backslash. Words like stale in the tests below meet that too.
test::HttpExchange refresh(const AccountService& service, const QString& refreshToken)
{
    return test::sendHttp("POST", endpoint(service, QStringLiteral("auth/v1/token?grant_type=refresh_token")),
                          {{"apikey", service.anonKey().toUtf8()}, {"Content-Type", "application/json"}},
                          R"({"refresh_token":")" + refreshToken.toUtf8() + R"("})");
}

// The redirect is sent both in the query and in the body. The body goes through QJsonDocument
// rather than being glued together, because some callers pass addresses with control characters,
// which have to arrive as valid JSON.
test::HttpExchange requestMagicLink(const AccountService& service, const QString& email, const QString& redirect)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect_to"), redirect);
    QUrl url = endpoint(service, QStringLiteral("auth/v1/magiclink"));
    url.setQuery(query);
    return test::sendHttp(
        "POST", url, {{"apikey", service.anonKey().toUtf8()}, {"Content-Type", "application/json"}},
        QJsonDocument(QJsonObject{{"email", email}, {"create_user", true}, {"redirect_to", redirect}}).toJson());
}

/// The access token in the fragment of a callback URL.
QString accessTokenOf(const QString& callback)
{
    // The fragment has the form of a query, access_token=...&expires_in=..., so QUrlQuery can take
    // it apart once the part after the # has been cut out.
    return QUrlQuery(QUrl(callback).fragment()).queryItemValue(QStringLiteral("access_token"));
}

/// The sign-in page of the provider, as the browser opens it for a sign-in that keeps the verifier.
test::HttpExchange signInPage(const AccountService& service, const QString& provider, const QString& verifier,
                              const QString& redirect = QStringLiteral("vesper://auth-callback?state=s1"))
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), provider);
    query.addQueryItem(QStringLiteral("redirect_to"), QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
    // Only the digest of the verifier travels with the page request. The verifier itself is first
    // sent when the code is redeemed, which is what ties the code to whoever asked for the page.
    query.addQueryItem(QStringLiteral("code_challenge"), platform::codeChallengeS256(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    QUrl url = endpoint(service, QStringLiteral("auth/v1/authorize"));
    url.setQuery(query);
    return test::sendHttp("GET", url);
}

/// Redeems a code of the sign-in page with a verifier, as the application does.
test::HttpExchange redeem(const AccountService& service, const QString& code, const QString& verifier,
                          bool withKey = true)
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    // Leaving the key out lets a test see that such a request is turned away with 401 and leaves
    // the code unspent.
    if (withKey)
        headers.append({"apikey", service.anonKey().toUtf8()});
    return test::sendHttp("POST", endpoint(service, QStringLiteral("auth/v1/token?grant_type=pkce")), headers,
                          QJsonDocument(QJsonObject{{"auth_code", code}, {"code_verifier", verifier}}).toJson());
}

/// A sign-in with the provider through its page and the redemption of the page's code: the access token.
QString signInWith(const AccountService& service, const QString& provider)
{
    // A fresh verifier for each sign-in keeps the sign-ins independent. The code is read from the
    // address the page refreshes to, which is the callback.
    const QString verifier = platform::randomUrlSafeText(32);
    const test::HttpExchange page = signInPage(service, provider, verifier);
    const QString code = QUrlQuery(page.pageRefreshTarget()).queryItemValue(QStringLiteral("code"));
    const test::HttpExchange redeemed = redeem(service, code, verifier);
    // EXPECT is used because ASSERT works only in functions that return void. After a failure the
    // function still returns, with an empty string if the body holds no access token.
    EXPECT_EQ(redeemed.status, 200) << redeemed.body.constData();
    return QJsonDocument::fromJson(redeemed.body).object().value("access_token").toString();
}

/// Magic links as the user would find them.
struct Mailbox
{
    // Guards links between the delivering function, which appends, and size(), which a test calls
    // while the service is running.
    std::mutex mutex;
    QList<QPair<QString, QUrl>> links;

    std::function<void(const QString&, const QUrl&)> deliverer()
    {
        // The function keeps a pointer to this mailbox, so the mailbox has to outlive the service
        // that holds the function. Declaring it before the service ensures that, as locals are
        // destroyed in reverse order.
        return [this](const QString& email, const QUrl& link) {
            std::lock_guard lock(mutex);
            links.append({email, link});
        };
    }
    qsizetype size()
    {
        std::lock_guard lock(mutex);
        return links.size();
    }
};

} // namespace

TEST(AccountService, SigningOutEndsThatSignInsTokensOnly)
{
    AccountService service;
    // Two sign-ins of the same user, so the test can tell ending one sign-in from ending
    // everything the user has.
    const AccountService::IssuedTokens signedOut = service.issueSession(kAnn);
    const AccountService::IssuedTokens other = service.issueSession(kAnn);
    // A refresh stays in the same sign-in: signing out with the renewed token ends the old one's refresh too.
    const QJsonObject renewed = QJsonDocument::fromJson(refresh(service, signedOut.refreshToken).body).object();
    const QString renewedAccess = renewed.value("access_token").toString();
    ASSERT_FALSE(renewedAccess.isEmpty());

    const test::HttpExchange logout =
        test::sendHttp("POST", endpoint(service, QStringLiteral("auth/v1/logout")),
                       {{"apikey", service.anonKey().toUtf8()}, {"Authorization", "Bearer " + renewedAccess.toUtf8()}});
    EXPECT_EQ(logout.status, 204);
    EXPECT_FALSE(service.acceptsAccessToken(renewedAccess));
    // Logging out with the renewed token has to reach back to the token issued before the renewal:
    // both belong to one sign-in. The other sign-in must keep both its access token and its
    // refresh token.
    EXPECT_FALSE(service.acceptsAccessToken(signedOut.accessToken));
    EXPECT_EQ(refresh(service, renewed.value("refresh_token").toString()).status, 400);
    EXPECT_TRUE(service.acceptsAccessToken(other.accessToken));
    EXPECT_EQ(refresh(service, other.refreshToken).status, 200);
}

TEST(AccountService, AnAccessTokenIsAcceptedUntilItExpires)
{
    AccountService service;
    // A lifetime of -1 second gives a token that has already run out when it is issued, so the
    // test needs no waiting.
    const AccountService::IssuedTokens expired = service.issueSession(kAnn, -1);
    const AccountService::IssuedTokens valid = service.issueSession(kAnn, 60);
    EXPECT_FALSE(service.acceptsAccessToken(expired.accessToken));
    EXPECT_EQ(currentUser(service, expired.accessToken).status, 401);
    EXPECT_EQ(currentUser(service, valid.accessToken).status, 200);
    // Its refresh token still renews the sign-in, as a client whose token ran out expects.
    EXPECT_EQ(refresh(service, expired.refreshToken).status, 200);
}

TEST(AccountService, AMagicLinkGoesOnlyToTheCallbackAndOnlyForAPlainAddress)
{
    Mailbox mailbox;
    AccountService::Options options;
    options.deliverMagicLink = mailbox.deliverer();
    options.tokenLifetime = 120;
    AccountService service(std::move(options));
    // Each row changes one thing against the accepted first row, or shows a variation that is
    // still accepted. Capitals in the callback are accepted because the scheme and host of a URL
    // do not depend on case.
    const struct
    {
        const char* name;
        QString email;
        QString redirect;
        int status;
    } cases[] = {
        {"an address", QStringLiteral("ann@example.com"), QStringLiteral("vesper://auth-callback"), 200},
        {"the callback in capitals", QStringLiteral("bob@example.com"), QStringLiteral("VESPER://Auth-Callback"), 200},
        {"another callback", QStringLiteral("ann@example.com"), QStringLiteral("vesper://elsewhere"), 400},
        {"a web page", QStringLiteral("ann@example.com"), QStringLiteral("https://pages.example/"), 400},
        {"two at signs", QStringLiteral("ann@@example.com"), QStringLiteral("vesper://auth-callback"), 400},
        {"a blank", QStringLiteral("ann lee@example.com"), QStringLiteral("vesper://auth-callback"), 400},
        {"a terminal escape", QStringLiteral("\x1b]0;x\x07@example.com"), QStringLiteral("vesper://auth-callback"),
         400},
        {"no address", QString(), QStringLiteral("vesper://auth-callback"), 400},
    };
    qsizetype delivered = 0;
    for (const auto& testCase : cases) {
        EXPECT_EQ(requestMagicLink(service, testCase.email, testCase.redirect).status, testCase.status)
            << testCase.name;
        // The expected count grows only for accepted rows: 1 after the first, 2 after the second,
        // then 2 to the end. Comparing after every request ties a link that was delivered in spite
        // of a refusal to the row that caused it.
        delivered += testCase.status == 200 ? 1 : 0;
        EXPECT_EQ(mailbox.size(), delivered) << testCase.name;
    }
    ASSERT_EQ(mailbox.links.size(), 2);
    const auto& [email, link] = mailbox.links[0];
    EXPECT_EQ(email, QStringLiteral("ann@example.com"));
    const QString text = link.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("vesper://auth-callback#access_token="))) << text.toStdString();
    // The 120 is the tokenLifetime set in the options above; the two have to change together.
    EXPECT_TRUE(text.contains(QStringLiteral("&expires_in=120&"))) << text.toStdString();
    // Using the token from the link proves that it is a working sign-in for the address the link
    // was sent to, and not just text of the right shape.
    const QJsonObject user = QJsonDocument::fromJson(currentUser(service, accessTokenOf(text)).body).object();
    EXPECT_EQ(user.value("email").toString(), QStringLiteral("ann@example.com"));
}

TEST(AccountService, WithoutAWayToDeliverItAMagicLinkIsOnlyAcknowledged)
{
    int changes = 0;
    AccountService::Options options;
    // Counting the calls shows that the acknowledged request made neither a user nor a token: any
    // new record would have been handed to this function.
    options.persist = [&](const AccountRecords&) { ++changes; };
    AccountService service(std::move(options));
    EXPECT_EQ(
        requestMagicLink(service, QStringLiteral("ann@example.com"), QStringLiteral("vesper://auth-callback")).status,
        200);
    EXPECT_EQ(changes, 0);
}

TEST(AccountService, EveryChangeIsHandedOnAndTheRecordsGivenAtTheStartAreHonoured)
{
    std::mutex mutex;
    AccountRecords kept;
    AccountService::Options options;
    // Each call replaces the whole copy, so kept is the latest complete state of the service and
    // not a list of changes. That is what allows it to be passed on as the starting records of a
    // second service.
    options.persist = [&](const AccountRecords& records) {
        std::lock_guard lock(mutex);
        kept = records;
    };
    QString accessToken;
    {
        // The inner scope ends the first service before the second one starts from its records, as
        // a restart would.
        AccountService service(std::move(options));
        accessToken = signInWith(service, QStringLiteral("apple"));
        // Taken only after the sign-in, because persist locks the same mutex and the sign-in could
        // not finish while it was held here. Being declared after the service, the lock is also
        // released before the service is destroyed.
        std::lock_guard lock(mutex);
        EXPECT_EQ(kept.anonKey, service.anonKey());
        EXPECT_TRUE(kept.users.contains(QStringLiteral("user-apple")));
        // The records know a token by its digest, so a lookup has to go through tokenDigest; the
        // token's own text is not the key.
        EXPECT_TRUE(kept.accessTokens.contains(accountservice::tokenDigest(accessToken)));
    }

    AccountService::Options again;
    again.records = kept;
    AccountService restarted(std::move(again));
    EXPECT_EQ(restarted.anonKey(), kept.anonKey);
    // The access token came from the first service, so an answer that names its user shows that
    // the second one took both the user and the token from the records.
    const QJsonObject user = QJsonDocument::fromJson(currentUser(restarted, accessToken).body).object();
    EXPECT_EQ(user.value("id").toString(), QStringLiteral("user-apple"));
    // Signing in with the same provider again finds the same user.
    const QJsonObject same =
        QJsonDocument::fromJson(currentUser(restarted, signInWith(restarted, QStringLiteral("apple"))).body).object();
    // The whole user objects are compared, so a second sign-in that changed some field of the user
    // would be noticed as well as one that made another user.
    EXPECT_EQ(same, user);
}

TEST(AccountService, RecordsThatCannotBeKeptAreReportedAsTheServicesFailure)
{
    AccountService::Options options;
    // The exception is thrown inside the service's own call to persist. It has to come out as an
    // HTTP answer, and the tokens that could not be recorded must not be in that answer.
    options.persist = [](const AccountRecords&) { throw std::runtime_error("disk full"); };
    AccountService service(std::move(options));
    const QString verifier = platform::randomUrlSafeText(32);
    // Getting the page works although persist throws on every call, because handing out a code
    // makes no record. The failure first shows when the code is redeemed.
    const QString code = QUrlQuery(signInPage(service, QStringLiteral("google"), verifier).pageRefreshTarget())
                             .queryItemValue(QStringLiteral("code"));
    const test::HttpExchange page = redeem(service, code, verifier);
    EXPECT_EQ(page.status, 500);
    EXPECT_FALSE(page.body.contains("access_token"));
    EXPECT_EQ(QJsonDocument::fromJson(page.body).object().value("message").toString(),
              QStringLiteral("The account service could not keep its records."));
}

TEST(AccountService, ALongRunningServiceKeepsNoRequests)
{
    AccountService::Options options;
    options.recordRequests = false;
    AccountService service(std::move(options));
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    // This request has to succeed first. Otherwise an empty list of requests would say nothing
    // about whether requests are kept.
    EXPECT_EQ(currentUser(service, tokens.accessToken).status, 200);
    EXPECT_TRUE(service.requests().isEmpty());
}

// Attacks by another local user: the service listens on 127.0.0.1, where every user of the computer can reach it.

namespace {

using test::AttackingProcess;

/// How long a connection waits to send, and a reply to come: five seconds on a calm machine. Settled before any
/// attack starts, since an attacking process may only make system calls.
const int kReplyMilliseconds = test::scaledWholeSeconds(5) * 1000;

/// A blocking TCP connection to the service; -1 when none could be made.
int connectTo(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When no socket could be made, the descriptor is -1, connect fails on it and the function
    // takes this same way out. After a success the descriptor belongs to the caller.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket);
        return -1;
    }
    // kReplyMilliseconds is a whole number of seconds, so the division loses nothing: 5000 ms
    // becomes 5 s. With this limit set, a send to a peer that has stopped reading fails in the end
    // and does not block for good.
    const timeval sendDeadline{kReplyMilliseconds / 1000, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendDeadline, sizeof(sendDeadline));
    return socket;
}

// Tells only whether all of the data was taken. After false, a first part may already have gone
// out, so callers that count bytes count whole pieces only.
bool sendAll(int socket, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // A blocking send may still take just part of the data, so the loop goes on from what was
        // taken: if 300,000 of 1,048,576 bytes went, the next call offers the other 748,576.
        // MSG_NOSIGNAL turns a connection closed by the peer into an error, where SIGPIPE would
        // end the process.
        const ssize_t now = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (now <= 0)
            return false;
        sent += size_t(now);
    }
    return true;
}

/// The user's own request, as the application makes it: its status when answered within a second, else 0.
int ownRequestWithinASecond(const AccountService& service, const QString& accessToken)
{
    // A manager of its own for each call means a new connection each time, so the answer shows
    // that the service still accepts connections and not merely that an old one survives. The
    // reply is declared later and is therefore destroyed before its manager.
    QNetworkAccessManager network;
    QNetworkRequest request(endpoint(service, QStringLiteral("auth/v1/user")));
    request.setRawHeader("apikey", service.anonKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    // The reply makes progress only while this thread runs its events, so a plain sleep would not
    // do here.
    if (!test::runEventsUntil([&] { return reply->isFinished(); }, 1000))
        return 0;
    // A request that ended without any HTTP answer has no such attribute, and toInt() then gives
    // 0, the same value as for a late answer.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

constexpr long long kMebibyte = 1024 * 1024;

} // namespace

TEST(AccountService, HugeBodiesAreCutOffWhateverTheirFramingAndTheUserIsStillAnswered)
{
    AccountService service;
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    // A chunk starts with its size in hexadecimal: 100000 is 1,048,576 bytes, exactly kMebibyte.
    // If one of the two changes, the other must follow, or the body would no longer be validly
    // framed.
    const std::string chunk = std::string("100000\r\n") + std::string(kMebibyte, 'x') + "\r\n";
    const struct
    {
        const char* name;
        std::string head;
        long long mebibytes;
    } attacks[] = {
        {"400 MiB in chunks without the key",
         "POST /functions/v1/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n",
         400},
        {"100 MiB in chunks with the key",
         "POST /functions/v1/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\napikey: " +
             service.anonKey().toStdString() + "\r\nTransfer-Encoding: chunked\r\n\r\n",
         100},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        // The port is read before the process starts, because the function that runs in it should
        // need nothing from the service object.
        const int port = service.port();
        AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
            const int socket = connectTo(port);
            long long sent = 0;
            if (socket >= 0 && sendAll(socket, attack.head)) {
                // The signal is given once the head is sent, so the user's request competes with a
                // body that is being transferred. The other branch signals too, so that the test
                // can go on when no connection was made.
                ready();
                // The loop ends early as soon as the service stops reading and the send fails. The
                // closing chunk of size zero is not sent, so the service cannot see the body as
                // complete.
                for (long long i = 0; i < attack.mebibytes && sendAll(socket, chunk); ++i)
                    sent += kMebibyte;
            } else {
                ready();
            }
            return sent;
        });
        ASSERT_TRUE(attacker.waitUntilUnderWay());
        EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
        // Asked for only after the user's request, because that request is meant to run while the
        // other process is still sending. An empty result means there is no count to judge.
        const std::optional<long long> sent = attacker.result();
        ASSERT_TRUE(sent);
        // The service stopped taking the body long before its end: beyond the 16 MiB a body may have, what was
        // sent sits in the sockets' buffers (on loopback they grow to tens of MiB).
        EXPECT_LT(*sent, 60 * kMebibyte);
    }
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
}

TEST(AccountService, HugeHeadsAreRefusedAndTheUserIsStillAnswered)
{
    AccountService service;
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    // The three pieces strain different limits: lines of 1,013 bytes each, a single line that gets
    // no line break, and 10,000 lines of 6 bytes in every 60,000-byte piece. A bound on only one
    // of total size, line length or line count would not cover them all.
    const std::string manyLines = "X-Padding: " + std::string(1000, 'p') + "\r\n";
    const std::string oneLongLine(kMebibyte, 'p');
    std::string tinyLines;
    for (int i = 0; i < 10000; ++i)
        tinyLines += "a: b\r\n";
    const struct
    {
        const char* name;
        // A reference, so the table does not copy the strings, one of which is a whole mebibyte.
        // The strings above have to stay in place as long as the table is used.
        const std::string& piece;
    } attacks[] = {{"200 MiB in header lines", manyLines},
                   {"a header line of 200 MiB", oneLongLine},
                   {"200 MiB in header lines of a few bytes", tinyLines}};
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        const int port = service.port();
        // The head breaks off within a header value, so the first piece continues the X-Long line.
        // As no piece contains an empty line, the head does not end however much is sent.
        const std::string head = "GET /auth/v1/user HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ";
        AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
            const int socket = connectTo(port);
            long long sent = 0;
            ready();
            if (socket < 0 || !sendAll(socket, head))
                return sent;
            // The total is checked before each piece, so it may pass 200 MiB by less than one
            // piece. Only pieces that were taken in full are counted.
            while (sent < 200 * kMebibyte && sendAll(socket, attack.piece))
                sent += (long long)attack.piece.size();
            return sent;
        });
        ASSERT_TRUE(attacker.waitUntilUnderWay());
        EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
        const std::optional<long long> sent = attacker.result();
        ASSERT_TRUE(sent);
        EXPECT_LT(*sent, 60 * kMebibyte);
    }
}

TEST(AccountService, SlowConnectionsHoldNothingTheUserNeedsAndAreClosedAtTheDeadline)
{
    AccountService::Options options;
    // Short enough to pass several times over within the rounds below: at 300 ms a round, 1500 ms
    // are about five of the 20 rounds on a calm machine.
    options.requestDeadlineMs = 1500;
    AccountService service(std::move(options));
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    const int port = service.port();
    constexpr int kConnections = 40;
    const int rounds = test::scaledMilliseconds(6000) / 300;
    // Each connection sends its head a line at a time, never falling silent long enough for a read time-out.
    AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
        int sockets[kConnections];
        // The request line goes out on all the connections before the signal, so the service holds
        // 40 unfinished heads when the user's request arrives.
        for (int& socket : sockets) {
            socket = connectTo(port);
            if (socket >= 0)
                sendAll(socket, "GET /auth/v1/user HTTP/1.1\r\n");
        }
        ready();
        // Counts the connections the service closed, over at most 6 s on a calm machine.
        bool closed[kConnections] = {};
        long long closedCount = 0;
        for (int round = 0; round < rounds && closedCount < kConnections; ++round) {
            const timespec pause{0, 300 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
            for (int i = 0; i < kConnections; ++i) {
                if (closed[i])
                    continue;
                char byte;
                // Looks without waiting, so one silent connection does not delay the others. A
                // result of 0 means the service closed the connection, and more than 0 means it
                // answered; -1 with EAGAIN means the connection is still open and quiet.
                const ssize_t got = ::recv(sockets[i], &byte, 1, MSG_DONTWAIT);
                // The order of the conditions matters: errno is meaningful only once got >= 0 has
                // been ruled out, and the next header line is sent only on a connection that still
                // looks open. That line also keeps the connection from falling silent.
                if (sockets[i] < 0 || got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
                    !sendAll(sockets[i], "X-Slow: 1\r\n")) {
                    // Marking the connection keeps it from being counted again in a later round,
                    // so the count can reach kConnections at most.
                    closed[i] = true;
                    ++closedCount;
                }
            }
        }
        return closedCount;
    });
    ASSERT_TRUE(attacker.waitUntilUnderWay());
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
    // A second request shows that the first was not merely lucky to find a free place while the
    // slow connections were still arriving.
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
    // The result is an optional, and an empty one does not equal any number, so this also fails
    // when the other process handed back no count.
    EXPECT_EQ(attacker.result(), kConnections);
}

TEST(AccountService, HeadersHiddenFromTheHeadReaderAreRefusedBeforeAnyThreadReadsABody)
{
    AccountService service;
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    const int port = service.port();
    constexpr int kConnections = 24;
    // Heads that read as harmless lines to one reader and as a chunked body to another, each body trickling in.
    const std::string heads[] = {
        "POST /functions/v1/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: y\nTransfer-Encoding: chunked\r\n\r\n",
        "POST /functions/v1/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: y\r\n Transfer-Encoding: chunked\r\n\r\n",
        "POST /functions/v1/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: 900\r\n\r\n",
    };
    const int rounds = test::scaledMilliseconds(6000) / 300;
    AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
        int sockets[kConnections];
        for (int i = 0; i < kConnections; ++i) {
            sockets[i] = connectTo(port);
            // The heads are dealt out in turn, so the 24 connections carry each of the three 8
            // times.
            if (sockets[i] >= 0)
                sendAll(sockets[i], heads[i % std::size(heads)]);
        }
        ready();
        // Counts the connections answered at once and closed, over at most 6 s of trickling bodies on a calm machine.
        bool answered[kConnections] = {};
        long long answeredCount = 0;
        for (int round = 0; round < rounds && answeredCount < kConnections; ++round) {
            const timespec pause{0, 300 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
            for (int i = 0; i < kConnections; ++i) {
                if (answered[i] || sockets[i] < 0)
                    continue;
                char reply[512];
                const ssize_t got = ::recv(sockets[i], reply, sizeof(reply), MSG_DONTWAIT);
                // Any 4xx status counts, since the point is that the head is refused and not which
                // code is chosen. The length is tested first because a negative result must not be
                // turned into a size.
                if (got > 0 && std::string_view(reply, size_t(got)).starts_with("HTTP/1.1 4")) {
                    answered[i] = true;
                    ++answeredCount;
                } else {
                    // One more chunk of a single byte, so that a thread that had begun to read a
                    // body would keep receiving data and stay occupied.
                    sendAll(sockets[i], "1\r\nx\r\n");
                }
            }
        }
        return answeredCount;
    });
    ASSERT_TRUE(attacker.waitUntilUnderWay());
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
    EXPECT_EQ(attacker.result(), kConnections);
    // The user's sign-in has to come through the refused requests unchanged.
    EXPECT_TRUE(service.acceptsAccessToken(tokens.accessToken));
}

TEST(AccountService, OnlyTheBrowsersPageIsAnsweredWithoutTheKey)
{
    AccountService service;
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    const int port = service.port();
    // Keyless requests without a body, each holding its connection open after its head.
    AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
        // %61 is an encoded a, so the second path spells authorize in another way. The page is
        // open to requests without the key, yet this spelling is expected to get 401 like the
        // other two paths.
        const std::string paths[] = {"/auth/v1/user", "/auth/v1/%61uthorize?provider=google", "/functions/v1/x"};
        long long refused = 0;
        for (const std::string& path : paths) {
            const int socket = connectTo(port);
            if (socket < 0 || !sendAll(socket, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
                continue;
            // Filled with zeros and read into with one byte to spare, so the text is terminated
            // however much arrives and string_view finds its end.
            char reply[512] = {};
            pollfd descriptor{socket, POLLIN, 0};
            if (::poll(&descriptor, 1, kReplyMilliseconds) == 1 && ::recv(socket, reply, sizeof(reply) - 1, 0) > 0 &&
                std::string_view(reply).starts_with("HTTP/1.1 401"))
                ++refused;
            ::close(socket);
        }
        // Signalled only after all three answers were read or given up on, so the checks that
        // follow look at a finished exchange.
        ready();
        return refused;
    });
    ASSERT_TRUE(attacker.waitUntilUnderWay());
    EXPECT_EQ(attacker.result(), 3);
    // None of them reached the routes.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
}

namespace {

using Ending = test::LoopbackDeviceClients::Ending;

const char* nameOf(Ending ending)
{
    return ending == Ending::readsTheAnswer ? "its sockets open" : "its sockets closed once they sent";
}

std::string requestFor(const QByteArray& target)
{
    // Connection: close asks the service to end the connection after its answer, so a client can
    // read to the end of the stream without working out the length.
    return "GET " + target.toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

/// The Google sign-in page of this service for a challenge, its callback carrying the sign-in's state.
QUrl googleSignInPage(const AccountService& service, const QString& challenge)
{
    // Unlike signInPage, this takes the digest and sends nothing. The address itself is needed,
    // once to open a browser page and once to cut a raw request target from it.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), QStringLiteral("google"));
    query.addQueryItem(QStringLiteral("redirect_to"),
                       QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("vesper://auth-callback?state=s1"))));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    QUrl url = endpoint(service, QStringLiteral("auth/v1/authorize"));
    url.setQuery(query);
    return url;
}

/// Redeems a code in this process, as the application redeems the codes of the service inside it: the status.
int redeemInProcess(AccountService& service, const QString& code, const QString& verifier)
{
    AccountService::RecordedRequest request;
    request.method = "POST";
    request.path = QStringLiteral("auth/v1/token");
    request.query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("pkce"));
    // In a request made up by hand the header names are given in lower case, the path has no
    // leading slash and the query is kept apart from it.
    request.headers.insert("apikey", service.anonKey().toUtf8());
    request.headers.insert("content-type", "application/json");
    request.body = QJsonDocument(QJsonObject{{"auth_code", code}, {"code_verifier", verifier}}).toJson();
    // The promise is shared because the answer may come after the wait below has given up and this
    // function has returned. The callback's own reference keeps the promise alive until then.
    auto answered = std::make_shared<std::promise<int>>();
    std::future<int> status = answered->get_future();
    service.answerInProcess(request,
                            [answered](const AccountService::Reply& reply) { answered->set_value(reply.status); });
    return status.wait_for(std::chrono::milliseconds(test::scaledMilliseconds(10000))) == std::future_status::ready
               ? status.get()
               : 0;
}

/// Whether the other user is done with the service: it read every answer, or the service let go of every
/// connection it closed.
bool attackOver(test::LoopbackDeviceClients& clients, Ending ending, std::optional<QList<QByteArray>>& answers)
{
    // The answers are fetched first, and a null result ends the check at once. Clients that closed
    // early have no answer to show that their requests were dealt with, so for them the service's
    // letting go of the connections is the sign.
    answers = clients.answers();
    return answers &&
           (ending == Ending::readsTheAnswer || test::pollUntil([&] { return clients.serverLetGoOfThem(); }));
}

} // namespace

// Another user may connect to the page from sockets bound to the loopback device (which a lookup of the other end
// on no device does not find), each from a port of 127.0.0.1 that the user's own server listens on too: it took the
// port first, its address reused, as it can with the port of the user's model server before that starts. Whether its
// socket is still open or closed once it sent (its end then only waits out its closing), the kernel is never taken
// to name the user for it: the one-time address and the page find nothing, nothing is used up, and the user's
// browser still signs in. (A request whose sender has closed its end changes nothing besides, owner or not.)
TEST(AccountService, AnotherUserFromAPortTheUserListensOnFindsNoPageInTheApplicationAndUsesUpNothing)
{
    for (const Ending ending : {Ending::readsTheAnswer, Ending::closesAtOnce}) {
        SCOPED_TRACE(nameOf(ending));
        AccountService::Options options;
        options.browserPageOnly = true;
        options.pagesOnlyForItsUser = true;
        AccountService service(std::move(options));
        const QString verifier = platform::randomUrlSafeText(32);
        const QString challenge = platform::codeChallengeS256(verifier);
        // Atomic because the callback that sets it may be called on another thread than the one
        // that reads it. It has to stay false through the refused requests.
        std::atomic<bool> lost = false;
        const QUrl entry = service.openBrowserPage({googleSignInPage(service, challenge), QStringLiteral("google"),
                                                    challenge, [&](const QString&) { lost = true; }});
        ASSERT_TRUE(entry.isValid());
        // The one-time address, and the page it leads to, where its answer would send the other user.
        QUrl page = googleSignInPage(service, challenge);
        // The page is asked for on the port of the one-time address, so that both targets reach
        // the same listener.
        page.setPort(entry.port());
        test::LoopbackDeviceClients clients(
            quint16(entry.port()), {requestFor(test::targetOf(entry)), requestFor(test::targetOf(page))}, ending);
        // Without this the refusal would prove nothing about the case in question, in which the
        // port a connection comes from is one the user listens on as well.
        ASSERT_TRUE(clients.fromPortsListenedOn());
        std::optional<QList<QByteArray>> answers;
        ASSERT_TRUE(attackOver(clients, ending, answers));
        ASSERT_EQ(answers->size(), 2);
        // Only clients that kept their sockets open have an answer to read. For the others the
        // test relies on the state of the service, checked next.
        if (ending == Ending::readsTheAnswer) {
            for (const QByteArray& answer : *answers)
                EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.constData();
        }
        EXPECT_TRUE(service.requests().isEmpty());

        // The user's browser comes last on purpose. It gets a code from the very address that was
        // asked for before, which shows that those requests did not use it up.
        const QUrl callback = test::callbackFromSignInPage(entry);
        ASSERT_TRUE(callback.query().contains(QStringLiteral("code="))) << callback.toString().toStdString();
        EXPECT_FALSE(lost);
        // Redeeming with the verifier made at the start shows that the code still belongs to the
        // user's own challenge.
        EXPECT_EQ(redeemInProcess(service, QUrlQuery(callback).queryItemValue(QStringLiteral("code")), verifier), 200);
    }
}

// The same other user asks the standalone service's page, which answers every sign-in of its user, for more sign-ins
// than it keeps codes for: it gets no page and makes no code, and the code of the user's own sign-in, made before,
// is kept.
TEST(AccountService, AnotherUsersFloodFromPortsTheUserListensOnMakesNoCodeInTheStandaloneService)
{
    for (const Ending ending : {Ending::readsTheAnswer, Ending::closesAtOnce}) {
        SCOPED_TRACE(nameOf(ending));
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        accountservice::LocalServiceSettings settings;
        // The data goes into a subfolder of the temporary folder. The folder is declared before
        // the service and so outlives it, which means the service has its files until it is gone.
        settings.dataFolder = folder.path() + QStringLiteral("/service");
        accountservice::LocalAccountService standalone(std::move(settings));
        AccountService& service = standalone.service();
        const QString verifier = platform::randomUrlSafeText(32);
        // This code is made before the flood, which makes it the oldest one, and so the one to go
        // if codes were made for the flood and pushed out earlier ones.
        const QString code = QUrlQuery(signInPage(service, QStringLiteral("google"), verifier).pageRefreshTarget())
                                 .queryItemValue(QStringLiteral("code"));
        ASSERT_FALSE(code.isEmpty());

        std::vector<std::string> asks;
        // Every request has a challenge of its own, from mallory-0 to mallory-79, so the 80 of
        // them stand for 80 separate sign-ins and cannot be taken for repeats of one.
        for (int i = 0; i < 80; ++i) {
            const QString challenge = platform::codeChallengeS256(QStringLiteral("mallory-%1").arg(i));
            asks.push_back(requestFor(test::targetOf(googleSignInPage(service, challenge))));
        }
        test::LoopbackDeviceClients clients(quint16(service.port()), asks, ending);
        ASSERT_TRUE(clients.fromPortsListenedOn());
        std::optional<QList<QByteArray>> answers;
        ASSERT_TRUE(attackOver(clients, ending, answers));
        ASSERT_EQ(answers->size(), qsizetype(asks.size()));
        if (ending == Ending::readsTheAnswer) {
            for (const QByteArray& answer : *answers)
                EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.constData();
        }

        // Success here means the code was still kept after all 80 requests. It is the one check
        // that also covers the clients that read no answers.
        const test::HttpExchange redeemed = redeem(service, code, verifier);
        EXPECT_EQ(redeemed.status, 200) << redeemed.body.constData();
    }
}

namespace {

/// The files this process has open.
int openFiles()
{
    // Each entry in this folder is a link for one descriptor. Links to sockets and pipes lead to
    // no path in the file system, and QDir lists them only with the System filter. The reading
    // itself may add an entry, which weighs equally on counts taken before and after.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

/// CPU time this process has used, user and system, in milliseconds.
long long cpuMilliseconds()
{
    // RUSAGE_SELF covers all threads of this process, including those of the service, but not
    // other processes. A busy loop in any thread of the service therefore shows here.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart and then joined: 1.2 s of user time and 0.9 s of
    // system time give 1000 ms from the seconds and 1100 ms from the microseconds, 2100 ms in all.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

TEST(AccountService, ManyConnectionsHoldABoundedNumberOfTheProcesssFiles)
{
    AccountService service;
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    const int port = service.port();
    // Counted once the service is running, so the files it needs for itself are part of the
    // baseline and only connections add to it.
    const int filesBefore = openFiles();
    constexpr int kConnections = 1500;
    // Keeps the other process, and with it the connections, alive while the files are counted. It
    // is worked out here, before that process starts.
    const timespec hold{test::scaledWholeSeconds(5), 0};
    // Complete keyless heads and heads that never end, each connection left open.
    AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
        long long open = 0;
        for (int i = 0; i < kConnections; ++i) {
            const int socket = connectTo(port);
            if (socket < 0)
                continue;
            ++open;
            // Even numbers send a complete head and odd ones a head without its end, 750 of each.
            // The service thus has to let go both of requests it can answer and of those it would
            // have to wait for.
            sendAll(socket,
                    i % 2 == 0 ? "GET /auth/v1/user HTTP/1.1\r\nHost: a\r\n\r\n" : "GET /auth/v1/user HTTP/1.1\r\n");
        }
        ready();
        ::nanosleep(&hold, nullptr);
        return open;
    });
    ASSERT_TRUE(attacker.waitUntilUnderWay());
    // The files are counted after this request, so the service has had to get past the waiting
    // connections first.
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
    // The connections still arriving, at most, beside the user's own.
    EXPECT_LE(openFiles(), filesBefore + 256 + 8);
    // Every connection must have been made. Otherwise the small number of files could come from
    // connections that failed and not from the service closing them.
    EXPECT_EQ(attacker.result(), kConnections);
}

TEST(AccountService, AcceptingPausesWhileTheProcessIsOutOfFilesAndResumesAfter)
{
    AccountService service;
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    const int port = service.port();
    // Kept so that the limit can be put back. Only the soft limit is lowered, which a process may
    // raise again up to the unchanged hard limit.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // The limit bounds descriptor numbers, and 64 above the present count leaves room that the
    // copies below can fill quickly.
    lowered.rlim_cur = rlim_t(openFiles() + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Copies of one open file fill the table, whatever the standard input is.
    std::vector<int> filler{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(filler.front(), 0);
    // dup takes the lowest free number and fails once none is left under the limit, so the loop
    // ends exactly when the table is full.
    for (int descriptor = ::dup(filler.front()); descriptor >= 0; descriptor = ::dup(filler.front()))
        filler.push_back(descriptor);
    // Room for the attacker's channel only. Its connections wait in the listening socket's queue, which stays ready
    // while no file is left to take them.
    for (int i = 0; i < 2 && !filler.empty(); ++i) {
        ::close(filler.back());
        filler.pop_back();
    }
    const timespec hold{test::scaledWholeSeconds(10), 0};
    AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
        // The other process has a descriptor table of its own, so closing copies there makes room
        // for its 20 connections and gives none back to the service. About 62 copies are left at
        // this point, more than the 32 closed here.
        for (int i = 0; i < 32; ++i)
            ::close(filler[size_t(i)]);
        long long open = 0;
        // These connections succeed although the service cannot accept them, because the kernel
        // completes a connection while it waits in the listening queue.
        for (int i = 0; i < 20; ++i)
            open += connectTo(port) >= 0;
        ready();
        ::nanosleep(&hold, nullptr);
        return open;
    });
    // Only stored for now. A failed ASSERT returns at once and would leave the full table and the
    // lowered limit to the tests that follow.
    const bool underWay = attacker.waitUntilUnderWay();
    const long long cpuBefore = cpuMilliseconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    // This thread sleeps, so it adds next to nothing to the CPU time. What is measured comes from
    // the service's threads as they meet the queue they cannot empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long long cpuUsed = cpuMilliseconds() - cpuBefore;
    const auto wallUsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallBefore).count();
    // The copies are closed and the limit is restored before any check on the measurement, so the
    // process is back to normal whatever those checks say.
    for (const int descriptor : filler)
        ::close(descriptor);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(underWay);
    // A thread spinning on the failure would have used about all of that time.
    EXPECT_LT(cpuUsed, wallUsed / 4);
    // Tried repeatedly, because accepting may resume a little after files are free again and the
    // waiting connections may be served first.
    ASSERT_TRUE(test::pollUntil([&] { return ownRequestWithinASecond(service, tokens.accessToken) == 200; }, 10000));
}

TEST(AccountService, ARefreshTokenUsedAgainWithinAMinuteOfItsRenewalGetsTheSamePair)
{
    AccountService service;
    const AccountService::IssuedTokens first = service.issueSession(kAnn);
    const test::HttpExchange renewed = refresh(service, first.refreshToken);
    ASSERT_EQ(renewed.status, 200);
    // The answer went astray; the caller tries again with the token it still holds.
    const test::HttpExchange again = refresh(service, first.refreshToken);
    ASSERT_EQ(again.status, 200);
    const QJsonObject pair = QJsonDocument::fromJson(renewed.body).object();
    // The second use must bring the same pair, not merely a valid one. A different pair would
    // leave the caller with two competing renewals of one sign-in.
    EXPECT_EQ(QJsonDocument::fromJson(again.body).object(), pair);
    const QString access = pair.value(QStringLiteral("access_token")).toString();
    EXPECT_EQ(currentUser(service, access).status, 200);

    // Once the pair's own refresh token is used, the old one renews nothing any more.
    ASSERT_EQ(refresh(service, pair.value(QStringLiteral("refresh_token")).toString()).status, 200);
    // Using the new refresh token proves that the pair arrived, so there is no lost answer left to
    // make up for and the old token is refused even within the minute.
    EXPECT_EQ(refresh(service, first.refreshToken).status, 400);
    // Nor after signing out.
    const AccountService::IssuedTokens second = service.issueSession(kAnn);
    const test::HttpExchange renewedSecond = refresh(service, second.refreshToken);
    ASSERT_EQ(renewedSecond.status, 200);
    // The renewed access token is what ends the sign-in here. The older refresh token, which would
    // otherwise still get its pair again, has to stop working with it.
    const QString secondAccess =
        QJsonDocument::fromJson(renewedSecond.body).object().value(QStringLiteral("access_token")).toString();
    ASSERT_EQ(
        test::sendHttp("POST", endpoint(service, QStringLiteral("auth/v1/logout")),
                       {{"apikey", service.anonKey().toUtf8()}, {"Authorization", "Bearer " + secondAccess.toUtf8()}})
            .status,
        204);
    EXPECT_EQ(refresh(service, second.refreshToken).status, 400);
}

TEST(AccountService, ARequestWhoseCallerHasGoneBeforeItsTurnChangesNothing)
{
    std::mutex mutex;
    AccountRecords kept;
    AccountService::Options options;
    options.persist = [&](const AccountRecords& records) {
        std::lock_guard lock(mutex);
        kept = records;
    };
    AccountService service(std::move(options));
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    // Every answering thread is busy with a held reply.
    std::vector<int> busy;
    // The number has to match the service's answering threads. With fewer held replies a thread
    // would be free, and the refresh below could run before its caller has gone.
    for (int i = 0; i < 8; ++i) {
        AccountService::Reply held = AccountService::Reply::json(200, {});
        held.hold = true;
        service.enqueue(QStringLiteral("GET auth/v1/user"), held);
    }
    for (int i = 0; i < 8; ++i) {
        busy.push_back(connectTo(service.port()));
        ASSERT_TRUE(sendAll(busy.back(), "GET /auth/v1/user HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                                             service.anonKey().toStdString() + "\r\n\r\n"));
    }
    // Waits until all eight replies are really held. Sending the refresh earlier could let it take
    // a thread ahead of one of these requests.
    ASSERT_TRUE(test::pollUntil([&] { return service.heldCount() == 8; }, 10000));

    // The refresh waits for a thread; its caller gives up and closes the connection.
    const int socket = connectTo(service.port());
    ASSERT_GE(socket, 0);
    // Built first because the Content-Length header needs its size. The request is complete and
    // valid, so only the early close can be the reason that it changes nothing.
    const std::string body = R"({"refresh_token":")" + tokens.refreshToken.toStdString() + R"("})";
    ASSERT_TRUE(sendAll(socket, "POST /auth/v1/token?grant_type=refresh_token HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
                                    service.anonKey().toStdString() +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body));
    ::close(socket);
    // Released only after the caller has closed its socket, so the refresh gets its turn when
    // there is nobody left to answer.
    service.releaseHeldReplies();
    for (const int held : busy) {
        pollfd descriptor{held, POLLIN, 0};
        EXPECT_EQ(::poll(&descriptor, 1, test::scaledMilliseconds(10000)), 1);
        ::close(held);
    }
    // A later request is answered after the refresh had its turn.
    EXPECT_EQ(currentUser(service, tokens.accessToken).status, 200);

    // A refresh that went through would have put a new token in the place of this one. Its digest
    // in the last records handed on shows that the caller can still use the token it holds.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(kept.refreshTokens.contains(accountservice::tokenDigest(tokens.refreshToken)));
}

namespace {

/// A backend function that waits, as a forward to a model that trickles its answer does, until let go.
struct WaitingFunction
{
    std::mutex mutex;
    std::condition_variable letGo;
    bool released = false;
    // Counts the calls that have started and is not lowered when they return, so it tells how many
    // were ever begun and not how many are waiting now.
    int running = 0;

    AccountService::FunctionHandler handler()
    {
        return [this](const AccountService::RecordedRequest&) {
            std::unique_lock lock(mutex);
            ++running;
            // Waiting releases the mutex, so several calls can wait side by side. The condition is
            // checked again at each wake-up, and the time limit, 20 s on a calm machine, ends the
            // wait even if release() is not called.
            letGo.wait_for(lock, std::chrono::milliseconds(test::scaledMilliseconds(20000)),
                           [this] { return released; });
            return AccountService::Reply::json(200, {});
        };
    }
    int runningCount()
    {
        std::lock_guard lock(mutex);
        return running;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex. Otherwise a call that had just found it false, but was not yet
            // asleep, could miss the notification. It stays true, so calls that come later return
            // without waiting.
            released = true;
        }
        letGo.notify_all();
    }
};

std::string functionRequest(const AccountService& service, const QString& accessToken)
{
    // The length of 2 is that of the body {}; the two have to change together.
    return "POST /functions/v1/openai-agent HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + service.anonKey().toStdString() +
           "\r\nAuthorization: Bearer " + accessToken.toStdString() +
           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
}

} // namespace

TEST(AccountService, ModelRequestsThatWaitLongLeaveTheAccountRoutesAnswered)
{
    AccountService service;
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    WaitingFunction model;
    service.setFunctionHandler(QStringLiteral("openai-agent"), model.handler());
    std::vector<int> sockets;
    for (int i = 0; i < 12; ++i) {
        sockets.push_back(connectTo(service.port()));
        ASSERT_TRUE(sendAll(sockets.back(), functionRequest(service, tokens.accessToken)));
    }
    // Four started calls are enough to go on. Asking for at least four, not for all 12, leaves
    // open how many functions the service runs at a time and allows the rest to queue.
    ASSERT_TRUE(test::pollUntil([&] { return model.runningCount() >= 4; }, 10000));
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
    // A renewal changes the records, so this shows that routes which write, and not just those
    // which read, are answered beside the waiting functions.
    const test::HttpExchange renewed = refresh(service, tokens.refreshToken);
    EXPECT_EQ(renewed.status, 200);
    // Lets the waiting functions return now, so that nothing has to sit out their 20 s.
    model.release();
    for (const int socket : sockets)
        ::close(socket);
}

TEST(AccountService, AModelRequestEndsAtItsDeadlineWhateverTheFunctionDoes)
{
    AccountService::Options options;
    // Far below the 20 s that the function waits by itself, so an early end of the connection can
    // only come from this deadline.
    options.functionDeadlineMs = 1500;
    AccountService service(std::move(options));
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    WaitingFunction model;
    service.setFunctionHandler(QStringLiteral("openai-agent"), model.handler());
    const int socket = connectTo(service.port());
    ASSERT_TRUE(sendAll(socket, functionRequest(service, tokens.accessToken)));
    const auto start = std::chrono::steady_clock::now();
    // The connection ends at the deadline, long before the function's 20 s; the bound leaves room for a busy machine.
    pollfd descriptor{socket, POLLIN, 0};
    ASSERT_EQ(::poll(&descriptor, 1, test::scaledMilliseconds(10000)), 1);
    char byte = 0;
    // Zero is an orderly close and -1 a reset; either is accepted. A byte of data would mean that
    // the function's answer got through.
    EXPECT_LE(::recv(socket, &byte, 1, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(test::scaledMilliseconds(10000)));
    model.release();
    ::close(socket);
}

TEST(AccountService, TheSignInPageSaysSoAndHandsOutOnlyACodeThatItsChallengersVerifierRedeemsOnce)
{
    int changes = 0;
    AccountService::Options options;
    options.persist = [&](const AccountRecords&) { ++changes; };
    AccountService service(std::move(options));

    // Without a challenge of its verifier, or to another callback, the page signs nobody in.
    const QString verifier = platform::randomUrlSafeText(32);
    const QString challenge = platform::codeChallengeS256(verifier);
    // Each row breaks one condition; the last has a proper challenge, so only its callback is at
    // fault. There arg() fills just the lowest marker, %1, and leaves %3F and %3D alone, which are
    // the encoded ? and = of the redirect. The text abc is too short for a digest, as SHA-256
    // takes 43 characters in unpadded base64url.
    const struct
    {
        const char* name;
        QString query;
    } refused[] = {
        {"no challenge", QStringLiteral("provider=google&redirect_to=vesper://auth-callback")},
        {"a plain challenge",
         QStringLiteral(
             "provider=google&redirect_to=vesper://auth-callback&code_challenge=%1&code_challenge_method=plain")
             .arg(challenge)},
        {"a challenge that is no digest",
         QStringLiteral(
             "provider=google&redirect_to=vesper://auth-callback&code_challenge=abc&code_challenge_method=s256")},
        {"another callback",
         QStringLiteral("provider=google&redirect_to=vesper://elsewhere%3Fstate%3D1&code_challenge=%1"
                        "&code_challenge_method=s256")
             .arg(challenge)},
    };
    for (const auto& testCase : refused) {
        const test::HttpExchange page =
            test::sendHttp("GET", endpoint(service, QStringLiteral("auth/v1/authorize?") + testCase.query));
        EXPECT_EQ(page.status, 400) << testCase.name;
        EXPECT_FALSE(page.body.contains("code=")) << testCase.name;
        // A refusal must not send the browser anywhere either: no code in the body and no redirect
        // address in the headers.
        EXPECT_TRUE(page.location.isEmpty()) << testCase.name;
    }

    // The page the browser shows sends the callback on with its state and a code. Until the browser opens it nobody
    // is signed in (the user may still refuse), so the page says what is left and how to try again, not "done".
    const test::HttpExchange page = signInPage(service, QStringLiteral("google"), verifier);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Vesperan finishes signing in once your browser opens this link in it."))
        << page.body.constData();
    EXPECT_TRUE(page.body.contains("Not signed in? Choose Open Vesperan above to try again")) << page.body.constData();
    EXPECT_FALSE(page.body.contains("Signed in to Vesperan")) << page.body.constData();
    const QUrl callback = page.pageRefreshTarget();
    // The callback has to come back as it was asked for, its state included. The query is cut off
    // here because it also carries the new code, which differs each time.
    EXPECT_EQ(callback.adjusted(QUrl::RemoveQuery).toString(), QStringLiteral("vesper://auth-callback"));
    EXPECT_EQ(QUrlQuery(callback).queryItemValue(QStringLiteral("state")), QStringLiteral("s1"));
    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
    EXPECT_FALSE(code.isEmpty());
    EXPECT_FALSE(page.body.contains("token"));
    // Still zero after the page was shown, so opening the page makes no record. The first record
    // comes with a successful redemption.
    EXPECT_EQ(changes, 0);

    // The code is tried once: with another verifier it is spent, and no record is made.
    const test::HttpExchange wrong = redeem(service, code, platform::randomUrlSafeText(32));
    EXPECT_EQ(wrong.status, 400);
    // The right verifier comes too late here, since the failed try has already spent the code.
    // Guessing at a verifier therefore gets one attempt for each code.
    EXPECT_EQ(redeem(service, code, verifier).status, 400);
    EXPECT_EQ(changes, 0);

    const QString second =
        QUrlQuery(signInPage(service, QStringLiteral("google"), verifier).pageRefreshTarget()).queryItemValue("code");
    // Refused for want of the key before the code is looked at, which the next line proves by
    // redeeming the same code.
    EXPECT_EQ(redeem(service, second, verifier, false).status, 401);
    const test::HttpExchange redeemed = redeem(service, second, verifier);
    ASSERT_EQ(redeemed.status, 200) << redeemed.body.constData();
    const QJsonObject tokens = QJsonDocument::fromJson(redeemed.body).object();
    EXPECT_EQ(tokens.value("user").toObject().value("id").toString(), QStringLiteral("user-google"));
    // No tokenLifetime was set in the options, so this is the default of 3600 seconds.
    EXPECT_EQ(tokens.value("expires_in").toInt(), 3600);
    EXPECT_EQ(currentUser(service, tokens.value("access_token").toString()).status, 200);
    EXPECT_EQ(refresh(service, tokens.value("refresh_token").toString()).status, 200);
    EXPECT_EQ(redeem(service, second, verifier).status, 400);
    EXPECT_GT(changes, 0);
}

TEST(AccountService, ThousandsOfKeylessSignInPagesHandOutNoTokensAndGrowNoRecords)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const accountservice::AccountStore store(folder.path() + QStringLiteral("/account-service"));
    AccountService::Options options;
    // The service starts from what the store holds and writes each change back to it, so the file
    // on disk shows whether a request left something behind.
    options.records = store.open();
    options.persist = [store](const AccountRecords& records) { store.save(records); };
    AccountService service(std::move(options));
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    // Measured after a session was issued, so the file exists and has content. Any user or token
    // added later would change its size.
    const qint64 sizeBefore = QFileInfo(store.recordsPath()).size();
    ASSERT_GT(sizeBefore, 0);
    const int port = service.port();
    const std::string challenge = platform::codeChallengeS256(QStringLiteral("mallory")).toStdString();

    // The page as it was asked for before it took a challenge, and with one of the attacker's own.
    constexpr int kPages = 3000;
    AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
        long long answered = 0;
        long long withTokens = 0;
        for (int i = 0; i < kPages; ++i) {
            // Signals after the first 100 rounds, so the user's request falls in the midst of the
            // other 2,900.
            if (i == 100)
                ready();
            std::string target = "/auth/v1/authorize?provider=google&redirect_to=vesper%3A%2F%2Fauth-callback";
            // Odd rounds send a valid challenge and even ones none, 1,500 of each, so refused
            // pages and pages with a code are both covered.
            if (i % 2 == 1)
                target += "&code_challenge=" + challenge + "&code_challenge_method=s256";
            const int socket = connectTo(port);
            if (socket < 0 || !sendAll(socket, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
                if (socket >= 0)
                    ::close(socket);
                continue;
            }
            std::string reply;
            char buffer[2048];
            pollfd descriptor{socket, POLLIN, 0};
            // Reads until the service closes the connection, an error occurs or nothing comes for
            // kReplyMilliseconds. The whole reply is needed, because the search below looks for
            // tokens anywhere in it.
            while (::poll(&descriptor, 1, kReplyMilliseconds) == 1) {
                const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                reply.append(buffer, size_t(got));
            }
            ::close(socket);
            if (reply.starts_with("HTTP/1.1 "))
                ++answered;
            if (reply.find("access_token") != std::string::npos || reply.find("refresh_token") != std::string::npos)
                ++withTokens;
        }
        // The process can hand back just one number, so two counts are packed into it. Neither
        // count exceeds 3,000, so they cannot run into each other: 2 replies with tokens out of
        // 3,000 would give 2,003,000, which the test splits into 2 and 3,000.
        return withTokens * 1'000'000 + answered;
    });
    ASSERT_TRUE(attacker.waitUntilUnderWay());
    EXPECT_EQ(ownRequestWithinASecond(service, tokens.accessToken), 200);
    const std::optional<long long> result = attacker.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result / 1'000'000, 0) << "answers that carried tokens";
    EXPECT_EQ(*result % 1'000'000, kPages) << "answers";
    EXPECT_EQ(QFileInfo(store.recordsPath()).size(), sizeBefore);
    EXPECT_EQ(store.open().users.size(), 1);
    EXPECT_EQ(currentUser(service, tokens.accessToken).status, 200);
    // Comes last because a renewal changes the records itself and would disturb the comparison of
    // the file size.
    EXPECT_EQ(refresh(service, tokens.refreshToken).status, 200);
}

TEST(AccountService, RefreshTokensUnusedForSixtyDaysAreRefusedAndForgottenAndAUserHoldsAFewSignInsAtMost)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    AccountService::Options options;
    options.records.users.insert(kAnn.id, kAnn);
    // Writes a refresh token straight into the starting records, each with a session of its own
    // and a time of last use in the past, so no test has to wait for days. It must be used before
    // the options are moved into the service.
    const auto grant = [&](const QString& token, qint64 daysAgo) {
        options.records.refreshTokens.insert(accountservice::tokenDigest(token),
                                             {kAnn.id, QStringLiteral("session-") + token, now.addDays(-daysAgo)});
    };
    // One day beyond the limit and one day within it, so the result does not hang on the moment at
    // which the test runs.
    grant(QStringLiteral("stale"), accountservice::kRefreshTokenUnusedDays + 1);
    grant(QStringLiteral("forgotten"), accountservice::kRefreshTokenUnusedDays + 1);
    grant(QStringLiteral("young"), accountservice::kRefreshTokenUnusedDays - 1);
    std::mutex mutex;
    AccountRecords kept;
    options.persist = [&](const AccountRecords& records) {
        std::lock_guard lock(mutex);
        kept = records;
    };
    AccountService service(std::move(options));

    // This old token is presented and refused. The one named forgotten is not presented at all, so
    // its absence from the records below shows that old tokens are cleared out without being used.
    EXPECT_EQ(refresh(service, QStringLiteral("stale")).status, 400);
    EXPECT_EQ(refresh(service, QStringLiteral("young")).status, 200);
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(kept.refreshTokens.contains(accountservice::tokenDigest(QStringLiteral("forgotten"))));
        // The single token left is the one that replaced young. The block then gives up the mutex,
        // which persist needs when the sessions below are issued.
        EXPECT_EQ(kept.refreshTokens.size(), 1);
    }

    // Sign-in after sign-in, the oldest ones end.
    QStringList refreshTokens;
    // Two more sign-ins than a user may hold, so the first of them must have ended by the time the
    // last is issued, whatever the limit is.
    for (int i = 0; i < accountservice::kMostSessionsPerUser + 2; ++i)
        refreshTokens.append(service.issueSession(kAnn).refreshToken);
    EXPECT_EQ(refresh(service, refreshTokens.first()).status, 400);
    EXPECT_EQ(refresh(service, refreshTokens.last()).status, 200);
    std::lock_guard lock(mutex);
    // The renewal just above swapped one token for another, so the count stays exactly at the
    // limit. The mutex is taken only after that request, since persist needs it to finish.
    EXPECT_EQ(kept.refreshTokens.size(), accountservice::kMostSessionsPerUser);
}
