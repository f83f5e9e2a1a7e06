// Favicons: the URL built with the host as a host, images judged by their sizes before decoding (every image of an
// .ico), and the store against a real HTTP server on loopback: one fetch per host, the limits on bytes and time,
// the hour's back-off.

#include "ui/main/TimelineWebsiteIconStore.h"

#include "platform/Modules.h"
#include "support/EventWait.h"
#include "ui/main/FaviconFetchRecord.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace vesper::ui {
namespace {

// Encodes one flat colour through Qt's PNG writer into memory. A single colour compresses so well
// that even 1024 × 1024 stays far below 2 MiB, which RefusedRepliesAreFailuresThatLeaveNoIcon
// needs when it pads the file to an exact length.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Like png() but for any format Qt can write. A format without a writer leaves the array empty,
// because the result of save is not looked at.
QByteArray encoded(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

/// A 16 × 16 SVG whose text is set in a font millions of pixels high: drawing it takes seconds per line.
QByteArray hostileSvg()
{
    // The stated 16 × 16 passes every limit on size, so only refusing the format itself keeps this
    // from being drawn.
    return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                             "<text x=\"0\" y=\"16\" font-size=\"900000\">WWWWWWWW</text></svg>");
}

/// An .ico of PNG images; each directory entry states `listedSide` (0 stands for 256) whatever the image holds.
QByteArray ico(const QList<QByteArray>& images, int listedSide = 16)
{
    // The header is three 16-bit little-endian fields: a reserved zero, the type (1 for an icon)
    // and the number of images.
    QByteArray data(6, '\0');
    qToLittleEndian<quint16>(1, data.data() + 2);
    qToLittleEndian<quint16>(static_cast<quint16>(images.size()), data.data() + 4);
    // Image data begins after the 6-byte header and one 16-byte entry per image. For two images
    // that is 6 + 32 = 38; the second image then starts at 38 plus the length of the first.
    qsizetype offset = 6 + 16 * images.size();
    for (const QByteArray& image : images) {
        QByteArray entry(16, '\0');
        // Width and height have one byte each, so 256 cannot be written as such. The two bytes
        // after them stay zero.
        entry[0] = static_cast<char>(listedSide);
        entry[1] = static_cast<char>(listedSide);
        // One colour plane and 32 bits per pixel, then the image's length in bytes and its offset
        // from the start of the file.
        qToLittleEndian<quint16>(1, entry.data() + 4);
        qToLittleEndian<quint16>(32, entry.data() + 6);
        qToLittleEndian<quint32>(static_cast<quint32>(image.size()), entry.data() + 8);
        qToLittleEndian<quint32>(static_cast<quint32>(offset), entry.data() + 12);
        data += entry;
        offset += image.size();
    }
    // The images must follow in the order of their entries, since the offsets were added up in
    // that order.
    for (const QByteArray& image : images)
        data += image;
    return data;
}

TEST(Favicon, TheHostIsSetAsAHostOrNotAtAll)
{
    const struct
    {
        QString host;
        std::optional<QString> url;
    } cases[] = {
        {"example.com", "https://example.com/favicon.ico"},
        {"sub.example.co.uk", "https://sub.example.co.uk/favicon.ico"},
        {"127.0.0.1", std::nullopt},
        {"", std::nullopt},
        {"evil.com@example.com", std::nullopt},
        {"example.com/../x", std::nullopt},
        {"example.com:8443", std::nullopt},
        {"example.com?q=1", std::nullopt},
        {"example.com#frag", std::nullopt},
        {"exa mple.com", std::nullopt},
        {"user:pass@example.com", std::nullopt},
        {"example.com\\evil.com", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> url = faviconURL(c.host);
        // Turning the URL into an optional string lets one comparison cover both the exact address
        // and the refusal.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.url) << qPrintable(c.host);
    }
    // With an endpoint, scheme, port and address in the URL come from it and example.com no longer
    // appears. The host must still be one that may be asked, as the localhost check below shows.
    const std::optional<QUrl> loopback =
        faviconURL("example.com", {QStringLiteral("http"), 8080, QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(loopback);
    EXPECT_EQ(loopback->toString(), "http://127.0.0.1:8080/favicon.ico");
    // The stand-in address does not make a local host askable.
    EXPECT_EQ(faviconURL("localhost", {QStringLiteral("http"), 8080, QStringLiteral("127.0.0.1")}), std::nullopt);
}

TEST(Favicon, OnlyPublicNamesAndAddressesMayBeAsked)
{
    const struct
    {
        const char* host;
        bool may;
    } cases[] = {
        {"example.com", true},
        {"WWW.Example.COM", true},
        {"bücher.example.de", true},
        {"example.com.", true},
        {"1.1.1.1", true},
        {"[2606:4700::1111]", true},
        {"", false},
        {"localhost", false},
        {"LOCALHOST.", false},
        {"app.localhost", false},
        {"printer.local", false},
        {"nas.home.arpa", false},
        {"router.lan", false},
        {"metadata.google.internal", false},
        {"intranet", false},
        {"news.example", false},
        {"site.test", false},
        {"name.invalid", false},
        {"127.0.0.1", false},
        {"127.1", false},
        {"2130706433", false},
        {"0x7f000001", false},
        {"0.0.0.0", false},
        {"10.0.0.1", false},
        {"172.16.5.4", false},
        {"192.168.1.1", false},
        {"100.64.0.1", false},
        {"169.254.169.254", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"[::1]", false},
        {"::1", false},
        {"[::]", false},
        {"[fe80::1]", false},
        {"[fd00::1]", false},
        {"[fec0::1]", false},
        {"[::ffff:127.0.0.1]", false},
        {"[::ffff:10.0.0.1]", false},
        {"127.0.0.1.", false},
        {"2130706433.", false},
        {"10.0.0.1..", false},
        {"[::127.0.0.1]", false},
        {"[::10.0.0.1]", false},
        {"[64:ff9b::7f00:1]", false},
        {"[64:ff9b::c0a8:101]", false},
        {"[64:ff9b:1::1.1.1.1]", false},
        {"[2002:7f00:1::]", false},
        {"[2002:a00:1::]", false},
        {"[2002:c0a8:101::1]", false},
        {"1.1.1.1.", true},
        {"[64:ff9b::101:101]", true},
        {"[2002:101:101::]", true},
        {"example.com:8443", false},
    };
    // The table is read as UTF-8 for the sake of "bücher.example.de", which tests a name outside
    // ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(mayFetchFavicon(QString::fromUtf8(c.host)), c.may) << c.host;
}

// The limit holds for each side and not for the area: 1025 × 16 is refused with 16,400 pixels,
// while 1024 × 1024 passes with over a million.
TEST(Favicon, SizesAreJudgedBeforeAnythingIsDecoded)
{
    const struct
    {
        const char* name;
        // Data with zero bytes inside is given an explicit length, because a QByteArray built from
        // a plain pointer ends at the first zero. The .ico cut to 40 bytes keeps its 22 bytes of
        // header and entry but only 18 bytes of the image, so the entry points past the end.
        QByteArray data;
        // The size of the image that comes out, or nothing when the data must be refused.
        std::optional<QSize> decoded;
    } cases[] = {
        {"a small png", png(16, 16), QSize(16, 16)},
        {"a png of 1024 x 1024", png(1024, 1024), QSize(1024, 1024)},
        {"a png of 1025 x 16", png(1025, 16), std::nullopt},
        {"a png of 16 x 1025", png(16, 1025), std::nullopt},
        {"no image", QByteArray("<html>not found</html>"), std::nullopt},
        {"an .ico of two images, the larger decoded", ico({png(16, 16), png(48, 48)}), QSize(48, 48)},
        // The directory claims 256 pixels; the image inside holds 2048 and is refused without decoding it.
        {"an .ico hiding a huge image", ico({png(16, 16), png(2048, 16)}, 0), std::nullopt},
        {"an .ico whose entry lies outside it", ico({png(16, 16)}).left(40), std::nullopt},
        // Qt writes no GIF: the smallest one there is, of one pixel.
        {"a gif",
         QByteArray("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02"
                    "D\x01\0;",
                    43),
         QSize(1, 1)},
        {"a jpeg", encoded(16, 16, "JPEG"), QSize(16, 16)},
        {"a bmp", encoded(16, 16, "BMP"), QSize(16, 16)},
        // SVG is never drawn: its drawing time has no bound, whatever its size says.
        {"an svg", hostileSvg(), std::nullopt},
        {"an svg after an xml declaration", "<?xml version=\"1.0\"?>" + hostileSvg(), std::nullopt},
        {"an svg behind a .ico's first bytes", QByteArray("\0\0\1\0", 4) + hostileSvg(), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QImage> image = decodeFavicon(c.data, 1024);
        EXPECT_EQ(image ? std::optional<QSize>(image->size()) : std::nullopt, c.decoded) << c.name;
    }
    // The sizes come from the images themselves. Both directory entries say 0, meaning 256, yet 16
    // × 16 and 2048 × 16 are reported, and that is how the oversized image can be refused without
    // decoding it.
    EXPECT_EQ(icoImageSizes(ico({png(16, 16), png(2048, 16)}, 0)), QList<QSize>({QSize(16, 16), QSize(2048, 16)}));
}

TEST(Favicon, FetchRecordsAreTakenWholeHoweverTheOutputIsCut)
{
    // The first body holds line feeds and text that looks like a record's header, so a reader that
    // looked for the next line instead of counting the stated bytes would split it wrongly. The
    // first numbers are out of order and one status is 0, and both must survive the round trip.
    const QList<FaviconFetchRecord> written{
        {0, 200, QByteArray("\x89PNG\r\n\x1a\n 3 200 9\n", 20)}, {2, 404, {}}, {1, 0, {}}, {3, 204, {}}};
    QByteArray output;
    for (const FaviconFetchRecord& record : written)
        output += encodeFaviconFetchRecord(record);
    // Whatever way the output arrives, the same records come out, each once, and nothing is left over.
    for (qsizetype step : {qsizetype(1), qsizetype(3), qsizetype(7), output.size()}) {
        // Carries the unfinished rest from one call to the next: takeFaviconFetchRecords removes
        // whole records from its front and leaves the remainder for the bytes still to come.
        QByteArray buffer;
        QList<FaviconFetchRecord> read;
        for (qsizetype at = 0; at < output.size(); at += step) {
            buffer += output.mid(at, step);
            // Called after every piece, as a reader of a pipe would. With a step of 1 the first
            // call sees a single byte, which it must keep without calling it malformed.
            FaviconFetchRecords taken = takeFaviconFetchRecords(buffer, 1024);
            EXPECT_FALSE(taken.malformed) << step;
            read += taken.records;
        }
        EXPECT_EQ(read, written) << step;
        EXPECT_TRUE(buffer.isEmpty()) << step;
    }
}

// Unfinished and malformed are different answers. "0 200 5" followed by two bytes is only waiting
// for three more, while a length of 1025 is refused from the header alone, before any body
// arrives, because the limit is 1024.
TEST(Favicon, FetchRecordsThatAreNoRecordsOrTooLargeAreRefused)
{
    const struct
    {
        const char* output;
        // Text without a line feed may still be the start of a header, so the 45-character page is
        // not malformed yet. The 78-character one is: the reader gives up on an endless first line
        // somewhere between these lengths instead of collecting it without bound.
        bool malformed;
    } cases[] = {
        {"0 200 5\nab", false},
        {"0 200 1025\n", true},
        {"0 200 -1\n", true},
        {"-1 200 0\n", true},
        {"0 200\n", true},
        {"0 200 3 4\n", true},
        {"zero 200 0\n", true},
        {"<html><body>a page, not records</body></html>", false},
        {"<html><body>a page, not records, whose first line goes on and on</body></html>", true},
    };
    for (const auto& c : cases) {
        QByteArray buffer(c.output);
        const FaviconFetchRecords taken = takeFaviconFetchRecords(buffer, 1024);
        EXPECT_EQ(taken.malformed, c.malformed) << c.output;
        EXPECT_TRUE(taken.records.isEmpty()) << c.output;
    }
}

/// A favicon server on 127.0.0.1: each test says how it answers; it counts requests and bytes sent.
class FaviconServer
{
public:
    // The last three modes each aim at a different limit: endless sends 64 KiB chunks with no
    // length given, slowTrickle sends 16 bytes every 50 ms, and hugeAnnounced states 64 MiB in its
    // header before the body.
    enum class Mode { body, notFound, endless, slowTrickle, hugeAnnounced };

    // Returns only once the server thread is serving, so the port is known to endpoint() and a
    // quick destruction does not race with the start.
    FaviconServer()
    {
        m_server.Get("/favicon.ico", [this](const httplib::Request&, httplib::Response& response) {
            // Counted before the mode is looked at, so refused and broken replies count too. A
            // connection that never gets as far as an HTTP request for this path does not.
            ++requests;
            // The lock covers only the copying of mode and body. A reply can last long, and
            // answer() on the test's thread must not wait for it; a reply under way also keeps the
            // mode it began with.
            std::unique_lock lock(m_mutex);
            const Mode mode = m_mode;
            const std::string body = m_body.toStdString();
            lock.unlock();
            switch (mode) {
            case Mode::body:
                response.set_content(body, "image/png");
                break;
            case Mode::notFound:
                response.status = 404;
                // The 404 carries a valid icon, so a lookup that fails here fails because of the
                // status and not because of the body.
                response.set_content(png(16, 16).toStdString(), "image/png");
                break;
            case Mode::endless:
            case Mode::slowTrickle:
                // The provider runs after this handler has returned, so the mode is captured by
                // value. Returning false ends the reply.
                response.set_chunked_content_provider("image/png", [this, mode](size_t, httplib::DataSink& sink) {
                    const std::string chunk(mode == Mode::endless ? 65536 : 16, 'x');
                    // At about 320 bytes a second, 2 MiB would take nearly two hours, so only a
                    // limit on time can end this reply.
                    if (mode == Mode::slowTrickle)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    // A write fails once the client has closed the connection, which is how a
                    // cut-off reply stops. The flag is checked for every chunk so that the
                    // destructor need not wait for a reply without end.
                    if (m_stopping || !sink.write(chunk.data(), chunk.size()))
                        return false;
                    // Counts what was handed to the connection, which can be more than the client
                    // read, because buffers in between fill up first.
                    bytesSent += chunk.size();
                    return true;
                });
                break;
            case Mode::hugeAnnounced:
                response.set_content_provider(64 * 1024 * 1024, "image/png",
                                              [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                                  const std::string chunk(std::min<size_t>(length, 65536), 'x');
                                                  if (m_stopping || !sink.write(chunk.data(), chunk.size()))
                                                      return false;
                                                  bytesSent += chunk.size();
                                                  return offset + chunk.size() <= 64 * 1024 * 1024;
                                              });
                break;
            }
        });
        // The system picks a free port, so several test processes can run side by side. Binding
        // comes before the thread starts because listen_after_bind needs the bound socket.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FaviconServer()
    {
        // The flag comes first so that running providers give up, then the server is stopped, then
        // the thread is joined. A std::thread destroyed while still joinable would end the whole
        // process.
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }

    /// Every host is sent here; a public name must be asked for, or nothing is sent at all.
    FaviconEndpoint endpoint() const { return {QStringLiteral("http"), m_port, QStringLiteral("127.0.0.1")}; }
    // Applies to requests that arrive afterwards. Tests may call it between lookups while the
    // server is running.
    void answer(Mode mode, QByteArray body = {})
    {
        std::lock_guard lock(m_mutex);
        m_mode = mode;
        m_body = std::move(body);
    }

    // Both counters are atomic because the server's threads write them while the test's thread
    // reads them.
    std::atomic<int> requests = 0;
    std::atomic<qint64> bytesSent = 0;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    // Guards m_mode and m_body, which the test's thread writes and the server's threads read.
    std::mutex m_mutex;
    Mode m_mode = Mode::body;
    QByteArray m_body;
};

// Members are destroyed in reverse order, so the store goes before the server and never outlives
// the address it was given.
class FaviconStoreTest : public ::testing::Test
{
protected:
    // The store asks this function for the time, so a test moves the store's clock by assigning to
    // now, without waiting.
    FaviconStoreTest() : store([this] { return now; })
    {
        store.setEndpoint(server.endpoint());
        store.setLimits(scaledLimits());
        QObject::connect(&store, &TimelineWebsiteIconStore::lookupFinished, [this](const QString& host, bool loaded) {
            outcomes.append({host, loaded});
        });
    }

    /// Asks for the host and waits until its lookup ends; true when it loaded.
    std::optional<bool> load(const QString& host)
    {
        // Taken before loadIcon, so an outcome reported within that call counts as well. The first
        // new outcome ends the wait whatever its host, so load suits one lookup at a time. A host
        // already loaded or still backing off reports nothing and runs into the time-out, which
        // gives nullopt instead of false.
        const qsizetype before = outcomes.size();
        store.loadIcon(host);
        if (!test::runEventsUntil([&] { return outcomes.size() > before; }, 10000))
            return std::nullopt;
        return outcomes.last().second;
    }

    /// The store's own deadlines, which a load here must meet, stretched as the tests' are.
    static TimelineWebsiteIconStore::Limits scaledLimits()
    {
        TimelineWebsiteIconStore::Limits limits;
        // Only the times are stretched; limits on size keep their defaults, since a slow machine
        // does not change them.
        limits.requestDeadlineMilliseconds = test::scaledMilliseconds(limits.requestDeadlineMilliseconds);
        limits.decodeDeadlineMilliseconds = test::scaledMilliseconds(limits.decodeDeadlineMilliseconds);
        limits.fetcherGraceMilliseconds = test::scaledMilliseconds(limits.fetcherGraceMilliseconds);
        return limits;
    }

    // Counted in seconds: the hour's back-off is tested by adding 60 * 60.
    Date now{1.75e9};
    FaviconServer server;
    TimelineWebsiteIconStore store;
    // One entry for each lookup that ended, in order, with its host and whether an icon was
    // loaded.
    QList<std::pair<QString, bool>> outcomes;
};

TEST_F(FaviconStoreTest, AnIconLoadsOnceAndIsShownAt32Points)
{
    server.answer(FaviconServer::Mode::body, png(64, 64));
    store.loadIcon("icons.example.com");
    // A second call while the first is under way sends nothing.
    store.loadIcon("icons.example.com");
    // The host is marked as loading within loadIcon itself, before the event loop runs; that mark
    // is what the second call meets.
    EXPECT_TRUE(store.loadingHosts().contains("icons.example.com"));
    ASSERT_TRUE(test::runEventsUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes.first(), std::make_pair(QString("icons.example.com"), true));
    EXPECT_EQ(server.requests, 1);
    ASSERT_TRUE(store.iconsByHost().contains("icons.example.com"));
    // The device-independent size is the pixel size divided by the pixel ratio, so this checks
    // points whatever density the icon is kept at.
    EXPECT_EQ(store.iconsByHost().value("icons.example.com").deviceIndependentSize().toSize(), QSize(32, 32));
    EXPECT_TRUE(store.loadingHosts().isEmpty());

    // Loaded hosts are never asked again; an empty host is no host.
    store.loadIcon("icons.example.com");
    store.loadIcon("");
    // Gives a wrongly started lookup the chance to show itself before the checks that nothing
    // happened.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(store.loadingHosts().isEmpty());
    EXPECT_TRUE(store.lastFailedLookupAtByHost().isEmpty());
    EXPECT_EQ(outcomes.size(), 1);
}

TEST_F(FaviconStoreTest, RefusedRepliesAreFailuresThatLeaveNoIcon)
{
    // Bytes after a PNG's end do not disturb its decoding, so padding yields a valid image of
    // exactly 2097152 bytes and 1024 × 1024 pixels. It must load, which shows that both limits
    // include their own value.
    QByteArray exactLimit = png(1024, 1024);
    ASSERT_LT(exactLimit.size(), 2097152);
    exactLimit.append(QByteArray(2097152 - exactLimit.size(), '\0'));
    // A small, valid image one byte past the limit: nothing but the byte count can be the reason
    // for refusing it.
    QByteArray oneOver = png(16, 16);
    oneOver.append(QByteArray(2097153 - oneOver.size(), '\0'));
    const struct
    {
        const char* name;
        FaviconServer::Mode mode;
        QByteArray body;
        bool loads;
    } cases[] = {
        {"404", FaviconServer::Mode::notFound, {}, false},
        {"one byte over 2 MiB", FaviconServer::Mode::body, oneOver, false},
        {"no image", FaviconServer::Mode::body, "<html></html>", false},
        {"1025 x 16 pixels", FaviconServer::Mode::body, png(1025, 16), false},
        {"exactly 2 MiB, 1024 x 1024 pixels", FaviconServer::Mode::body, exactLimit, true},
    };
    for (const auto& c : cases) {
        // Each case needs its own store, because they share one host name: after a failure that
        // host would back off for an hour, and after a success it would not be asked again.
        TimelineWebsiteIconStore fresh([this] { return now; });
        fresh.setEndpoint(server.endpoint());
        std::optional<bool> loaded;
        QObject::connect(&fresh, &TimelineWebsiteIconStore::lookupFinished,
                         [&](const QString&, bool outcome) { loaded = outcome; });
        server.answer(c.mode, c.body);
        fresh.loadIcon("icons.example.com");
        ASSERT_TRUE(test::runEventsUntil([&] { return loaded.has_value(); })) << c.name;
        EXPECT_EQ(*loaded, c.loads) << c.name;
        EXPECT_EQ(fresh.iconsByHost().contains("icons.example.com"), c.loads) << c.name;
        // Date(-1) stands for no recorded failure and cannot be mistaken for now.
        EXPECT_EQ(fresh.lastFailedLookupAtByHost().value("icons.example.com", Date(-1)), c.loads ? Date(-1) : now)
            << c.name;
        EXPECT_TRUE(fresh.loadingHosts().isEmpty()) << c.name;
    }
}

TEST_F(FaviconStoreTest, OversizedAndEndlessRepliesAreCutOff)
{
    // A length header past the limit ends the reply before the body is read.
    server.answer(FaviconServer::Mode::hugeAnnounced);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(load("icons.example.com"), false);
    // 16 MiB is eight times the limit, which leaves room for data buffered before the server
    // notices the closed connection, yet is far below the 64 MiB announced.
    EXPECT_LT(server.bytesSent, 16 * 1024 * 1024);

    // A body without a length is cut off once it passes the limit.
    TimelineWebsiteIconStore endless([this] { return now; });
    endless.setEndpoint(server.endpoint());
    endless.setLimits(scaledLimits());
    std::optional<bool> endlessLoaded;
    QObject::connect(&endless, &TimelineWebsiteIconStore::lookupFinished,
                     [&](const QString&, bool outcome) { endlessLoaded = outcome; });
    server.bytesSent = 0;
    server.answer(FaviconServer::Mode::endless);
    timer.restart();
    endless.loadIcon("endless.example.org");
    ASSERT_TRUE(test::runEventsUntil([&] { return endlessLoaded.has_value(); }));
    EXPECT_FALSE(*endlessLoaded);
    EXPECT_LT(server.bytesSent, 16 * 1024 * 1024);

    // A trickle that never goes quiet long enough for the network's own time-out meets the total deadline.
    TimelineWebsiteIconStore trickle([this] { return now; });
    trickle.setEndpoint(server.endpoint());
    TimelineWebsiteIconStore::Limits limits = scaledLimits();
    // Set short and unstretched, so the test is quick while the other deadlines keep their room.
    limits.requestDeadlineMilliseconds = 400;
    trickle.setLimits(limits);
    std::optional<bool> trickleLoaded;
    QObject::connect(&trickle, &TimelineWebsiteIconStore::lookupFinished,
                     [&](const QString&, bool outcome) { trickleLoaded = outcome; });
    server.answer(FaviconServer::Mode::slowTrickle);
    timer.restart();
    trickle.loadIcon("icons.example.com");
    ASSERT_TRUE(test::runEventsUntil([&] { return trickleLoaded.has_value(); }));
    EXPECT_FALSE(*trickleLoaded);
    // The lower bound shows that the deadline ended the lookup and not an early refusal. 380 lies
    // 5% below 400, the tolerance of Qt's coarse timers.
    EXPECT_GE(timer.elapsed(), 380);
    EXPECT_LT(timer.elapsed(), test::scaledMilliseconds(3000));
}

TEST_F(FaviconStoreTest, AFailedHostIsAskedAgainOnlyAfterAnHour)
{
    server.answer(FaviconServer::Mode::notFound);
    EXPECT_EQ(load("icons.example.com"), false);
    EXPECT_EQ(store.lastFailedLookupAtByHost().value("icons.example.com"), now);
    EXPECT_FALSE(store.iconsByHost().contains("icons.example.com"));

    const Date failedAt = now;
    // 59 minutes later, and with a clock set back before the failure, the host is left alone.
    for (const Date later : {failedAt + 59 * 60, failedAt - 600}) {
        // 59 minutes are 3540 of the 3600 seconds needed. The clock set back gives an elapsed time
        // of -600, which must not count as an hour gone by.
        now = later;
        store.loadIcon("icons.example.com");
        QCoreApplication::processEvents();
        EXPECT_TRUE(store.loadingHosts().isEmpty());
        EXPECT_EQ(server.requests, 1);
    }

    // Exactly 3600 seconds are enough, so the bound is inclusive. The success then also clears the
    // recorded failure.
    now = failedAt + 60 * 60;
    server.answer(FaviconServer::Mode::body, png(32, 32));
    EXPECT_EQ(load("icons.example.com"), true);
    EXPECT_EQ(server.requests, 2);
    EXPECT_FALSE(store.lastFailedLookupAtByHost().contains("icons.example.com"));
    EXPECT_TRUE(store.iconsByHost().contains("icons.example.com"));
}

TEST_F(FaviconStoreTest, AHostThatIsNoHostIsNeverSentAndBacksOff)
{
    // A host refused without a request still reports through lookupFinished; otherwise load would
    // return nullopt here.
    EXPECT_EQ(load("127.0.0.1@evil.example"), false);
    EXPECT_EQ(load("127.0.0.1:9"), false);
    EXPECT_EQ(server.requests, 0);
    EXPECT_EQ(store.lastFailedLookupAtByHost().value("127.0.0.1@evil.example"), now);
    store.loadIcon("127.0.0.1@evil.example");
    EXPECT_FALSE(store.loadingHosts().contains("127.0.0.1@evil.example"));
}

TEST_F(FaviconStoreTest, LocalHostsAreNeverAskedAndKeepThePlaceholder)
{
    // Each would reach the loopback server if it were asked at all.
    const QStringList hosts{"127.0.0.1", "10.0.0.1", "169.254.169.254", "[::1]", "localhost", "2130706433"};
    server.answer(FaviconServer::Mode::body, png(16, 16));
    for (const QString& host : hosts) {
        // Refusal takes the path of an ordinary failure, with a false outcome and a recorded time,
        // so the host also backs off like any other.
        EXPECT_EQ(load(host), false) << qPrintable(host);
        EXPECT_EQ(store.lastFailedLookupAtByHost().value(host), now) << qPrintable(host);
    }
    EXPECT_EQ(server.requests, 0);
    EXPECT_TRUE(store.iconsByHost().isEmpty());

    // A public name is asked through the very same server.
    EXPECT_EQ(load("icons.example.com"), true);
    EXPECT_EQ(server.requests, 1);
}

TEST_F(FaviconStoreTest, AnSVGFaviconIsNeverDrawnWhileRasterIconsStillLoad)
{
    // The server labels this as image/png too, so the refusal has to come from the bytes and not
    // from the stated type.
    server.answer(FaviconServer::Mode::body, hostileSvg());
    EXPECT_EQ(load("svg.example.com"), false);
    EXPECT_FALSE(store.iconsByHost().contains("svg.example.com"));
    EXPECT_EQ(store.lastFailedLookupAtByHost().value("svg.example.com"), now);

    // Each reply gets a host of its own, since the first one is now backing off.
    server.answer(FaviconServer::Mode::body, png(16, 16));
    EXPECT_EQ(load("png.example.com"), true);
    server.answer(FaviconServer::Mode::body, ico({png(16, 16), png(32, 32)}));
    EXPECT_EQ(load("ico.example.com"), true);
    // Three requests for three hosts: the SVG was fetched and refused only afterwards, unlike
    // local hosts, which are not asked at all.
    EXPECT_EQ(server.requests, 3);
}

TEST_F(FaviconStoreTest, DecodingRunsOffTheMainThreadUntilItsDeadline)
{
    // A decoder that takes as long as the test wants, standing in for a slow image.
    std::atomic<bool> released = false;
    std::atomic<QThread*> decodedOn = nullptr;
    std::atomic<int> decodes = 0;
    std::atomic<int> finished = 0;
    // Runs on another thread than the test, hence the atomics. They are captured by reference, so
    // the test must not return while a decode is still going on.
    store.setDecoder([&](const QByteArray& body, int maximum) {
        decodedOn = QThread::currentThread();
        ++decodes;
        // Ends the wait even when an assertion leaves the test before released is set, so the
        // decoding thread does not loop forever.
        QDeadlineTimer safety(test::scaledMilliseconds(5000));
        while (!released && !safety.hasExpired())
            QThread::msleep(5);
        std::optional<QImage> image = decodeFavicon(body, maximum);
        ++finished;
        return image;
    });
    server.answer(FaviconServer::Mode::body, png(16, 16));

    // The event loop goes on turning while the body is decoded.
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    // A timer of interval zero fires on each pass of the event loop, so turns grows only while the
    // main thread is free.
    ticker.start(0);
    store.loadIcon("slow.example.com");
    ASSERT_TRUE(test::runEventsUntil([&] { return decodes == 1 && turns > 20; }, 4000));
    EXPECT_NE(decodedOn.load(), QThread::currentThread());
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_TRUE(store.loadingHosts().contains("slow.example.com"));
    released = true;
    ASSERT_TRUE(test::runEventsUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes.last(), std::make_pair(QString("slow.example.com"), true));

    // A decode past its deadline is a failure; its late image is dropped.
    released = false;
    TimelineWebsiteIconStore::Limits limits = scaledLimits();
    limits.decodeDeadlineMilliseconds = 200;
    store.setLimits(limits);
    store.loadIcon("stuck.example.com");
    ASSERT_TRUE(test::runEventsUntil([&] { return outcomes.size() == 2; }, 4000));
    EXPECT_EQ(outcomes.last(), std::make_pair(QString("stuck.example.com"), false));
    // The second decode had begun, so it was the decode deadline that struck and not a failed
    // fetch.
    EXPECT_EQ(decodes, 2);
    released = true;
    // Waits for the late decode to finish, then lets its result arrive, before checking that it
    // changed neither the icons nor the outcomes.
    ASSERT_TRUE(test::pollUntil([&] { return finished == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.iconsByHost().contains("stuck.example.com"));
    EXPECT_EQ(outcomes.size(), 2);
}

// Linux lists every file mapped into the process here, and Qt loads its TLS backends as plugins
// from a folder named tls. Where the list cannot be opened the answer is false.
bool tlsBackendMapped()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/plugins/tls/");
}

TEST_F(FaviconStoreTest, AFetchOverHttpsLeavesNoTlsStackInTheApplication)
{
    // The loopback server speaks plain HTTP, so the handshake fails; the TLS stack has been loaded by then wherever
    // the request was made.
    if (tlsBackendMapped())
        GTEST_SKIP() << "an earlier test of this process loaded Qt's TLS backend";
    FaviconEndpoint endpoint = server.endpoint();
    endpoint.scheme = QStringLiteral("https");
    store.setEndpoint(endpoint);
    server.answer(FaviconServer::Mode::body, png(16, 16));
    EXPECT_EQ(load("icons.example.com"), false);
    // Requests are counted in the HTTP handler, which a failed handshake never reaches.
    EXPECT_EQ(server.requests, 0);
    // The fetch runs in a program of its own, so the plugin is mapped there and this process stays
    // without it.
    EXPECT_FALSE(tlsBackendMapped());

    // The same store still loads what comes without TLS.
    store.setEndpoint(server.endpoint());
    // Another host is used because icons.example.com is backing off after the failed handshake.
    EXPECT_EQ(load("plain.example.com"), true);
}

TEST_F(FaviconStoreTest, HostsAskedTogetherShareOneFetchingProgramAndALaterHostStartsAnother)
{
    const QString fetcher = platform::helperProgramPath(QStringLiteral("vesper-favicon-fetcher"));
    ASSERT_FALSE(fetcher.isEmpty());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Notes each start and its command line, then is the real program.
    const QString starts = folder.filePath("starts");
    const QString counting = folder.filePath("counting-fetcher");
    QFile script(counting);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // exec replaces the shell with the real program, which keeps the same process, pipes and exit
    // status, so the store notices no difference. Each start adds exactly one line to the file.
    script.write(
        QStringLiteral("#!/bin/sh\necho started \"$@\" >> '%1'\nexec '%2' \"$@\"\n").arg(starts, fetcher).toUtf8());
    // Closed before it is run, because Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    store.setFetcherProgram(counting);
    // A file that does not exist yet means that nothing was started, hence zero.
    const auto startCount = [&] {
        QFile file(starts);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };

    server.answer(FaviconServer::Mode::body, png(16, 16));
    const QStringList hosts{"a.example.com", "b.example.com", "c.example.com"};
    // All three are asked before the event loop runs again, which is what lets them share one
    // start.
    for (const QString& host : hosts)
        store.loadIcon(host);
    ASSERT_TRUE(test::runEventsUntil([&] { return outcomes.size() == 3; }));
    for (const QString& host : hosts)
        EXPECT_TRUE(store.iconsByHost().contains(host)) << qPrintable(host);
    EXPECT_EQ(server.requests, 3);
    EXPECT_EQ(startCount(), 1);

    // The program ended with its hosts; a host asked later has one of its own.
    EXPECT_EQ(load("d.example.com"), true);
    EXPECT_EQ(startCount(), 2);
    EXPECT_EQ(server.requests, 4);
    // The addresses (https://HOST/favicon.ico in real use) never stand on a command line, which every user of the
    // computer can read.
    QFile started(starts);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_FALSE(started.readAll().contains("favicon.ico"));
}

TEST_F(FaviconStoreTest, AMissingStuckOrGarbledFetchingProgramFailsItsHostsInTime)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes a small shell script that plays the fetching program and returns its path. The name
    // must differ for each script, since it is the file name in the folder.
    const auto program = [&](const char* name, const char* body) {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray("#!/bin/sh\n") + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // Each case breaks off at a different point: the program cannot start, never answers, answers
    // with something that is no record, or answers for one host at most and exits. Using exec for
    // sleep makes it the started process itself, so ending that process leaves no child behind.
    const struct
    {
        const char* name;
        QString program;
    } cases[] = {
        {"missing", folder.filePath("none")},
        {"stuck", program("stuck", "exec sleep 30")},
        {"garbled", program("garbled", "echo '<html>no records</html>'; exec sleep 30")},
        {"one record, then gone", program("partial", "printf '1 404 0\\n'")},
    };
    TimelineWebsiteIconStore::Limits limits;
    // Together 600 ms for a program that says nothing, against the 30 seconds it would sleep.
    limits.requestDeadlineMilliseconds = 300;
    limits.fetcherGraceMilliseconds = 300;
    for (const auto& c : cases) {
        TimelineWebsiteIconStore fresh([this] { return now; });
        fresh.setEndpoint(server.endpoint());
        fresh.setLimits(limits);
        fresh.setFetcherProgram(c.program);
        QList<std::pair<QString, bool>> ended;
        QObject::connect(&fresh, &TimelineWebsiteIconStore::lookupFinished, [&](const QString& host, bool loaded) {
            ended.append({host, loaded});
        });
        QElapsedTimer timer;
        timer.start();
        fresh.loadIcon("a.example.com");
        fresh.loadIcon("b.example.com");
        ASSERT_TRUE(test::runEventsUntil([&] { return ended.size() == 2; }, 10000)) << c.name;
        // Far below the 30-second sleep, so the store cannot have waited for the program to exit
        // by itself.
        EXPECT_LT(timer.elapsed(), test::scaledMilliseconds(5000)) << c.name;
        // Exactly one outcome per host, even where a deadline and the end of the program could
        // both report it.
        EXPECT_EQ(ended.count({"a.example.com", false}), 1) << c.name;
        EXPECT_EQ(ended.count({"b.example.com", false}), 1) << c.name;
        EXPECT_EQ(fresh.lastFailedLookupAtByHost().size(), 2) << c.name;
        EXPECT_TRUE(fresh.loadingHosts().isEmpty()) << c.name;
    }
    // None of these programs contacts the server, so a count of zero shows that the store does not
    // fall back to fetching by itself.
    EXPECT_EQ(server.requests, 0);
}

} // namespace
} // namespace vesper::ui
