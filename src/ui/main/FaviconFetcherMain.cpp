// Fetches favicons for the application, which starts it with the URLs it wants on standard input, one a line:
//   vesper-favicon-fetcher BYTE_LIMIT DEADLINE_MS < URLS
// All are fetched at once; as each ends, its record (see FaviconFetchRecord) goes to standard output. The program
// ends when every fetch has ended, or when the application does. It is a program of its own so that the TLS stack
// a fetch over HTTPS loads, and keeps loaded, never comes into the application's own memory.

#include "platform/FileWrite.h"
#include "ui/main/FaviconFetchRecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include <sys/prctl.h>
#include <unistd.h>

using namespace vesper::ui;

namespace {

constexpr qint64 kReadBufferBytes = 256 * 1024;

/// A jar that keeps nothing: replies cannot store a cookie, and requests carry none.
class NoCookieJar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

/// Sends the request with no cache, no cookies and no reused credentials, and hands back its record once it ends:
/// a body past the limit, or a whole transfer past the deadline, is cut off and counts as no reply.
void fetch(QNetworkAccessManager& network, int index, const QUrl& url, qint64 limit, int deadlineMilliseconds,
           const std::function<void(const FaviconFetchRecord&)>& done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(deadlineMilliseconds);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    QNetworkReply* reply = network.get(request);
    // The network layer holds at most this much unread, so a fast endless body waits for us to read it.
    reply->setReadBufferSize(kReadBufferBytes);
    auto body = std::make_shared<QByteArray>();
    auto refused = std::make_shared<bool>(false);
    const auto refuse = [reply, refused] {
        *refused = true;
        reply->abort();
    };
    // An announced length past the limit ends the reply before its body comes.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, refuse] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > limit)
            refuse();
    });
    // So does a body that grows past it, whatever the header said.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, limit, refuse] {
        *body += reply->read(limit + 1 - body->size());
        if (body->size() > limit)
            refuse();
    });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, refuse);
    deadline->start(deadlineMilliseconds);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, refused, limit, index, deadline, done] {
        deadline->stop();
        reply->deleteLater();
        FaviconFetchRecord record{index, 0, {}};
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!*refused && reply->error() == QNetworkReply::NoError && status.isValid()) {
            record.status = status.toInt();
            if (record.status >= 200 && record.status <= 299) {
                *body += reply->read(limit + 1 - body->size());
                if (body->size() <= limit)
                    record.body = *body;
                else
                    record.status = 0;
            }
        }
        done(record);
    });
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing is left fetching for an application that has gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 1;
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    bool limitRead = false;
    bool deadlineRead = false;
    const qint64 limit = arguments.value(0).toLongLong(&limitRead);
    const int deadline = arguments.value(1).toInt(&deadlineRead);
    QFile input;
    QList<QByteArray> urls;
    if (input.open(stdin, QIODevice::ReadOnly))
        urls = input.readAll().split('\n');
    urls.removeAll(QByteArray());
    if (arguments.size() != 2 || !limitRead || !deadlineRead || limit < 0 || deadline <= 0 || urls.isEmpty()) {
        std::fputs("usage: vesper-favicon-fetcher BYTE_LIMIT DEADLINE_MS < URLS (one a line)\n", stderr);
        return 2;
    }
    QNetworkAccessManager network;
    network.setCookieJar(new NoCookieJar(&network));
    qsizetype pending = urls.size();
    for (qsizetype i = 0; i < urls.size(); ++i) {
        fetch(network, int(i), QUrl::fromEncoded(urls[i], QUrl::StrictMode), limit, deadline,
              [&pending](const FaviconFetchRecord& record) {
                  // The application gone, nothing is worth finishing.
                  if (!vesper::platform::writeAllToDescriptor(STDOUT_FILENO, encodeFaviconFetchRecord(record)))
                      QCoreApplication::exit(1);
                  else if (--pending == 0)
                      QCoreApplication::exit(0);
              });
    }
    return application.exec();
}
