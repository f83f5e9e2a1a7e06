#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesper::ui {

/// Where favicons are asked for: HTTPS on its own port, except in tests.
struct FaviconEndpoint
{
    QString scheme = QStringLiteral("https");
    /// -1: the scheme's port.
    int port = -1;
    /// Tests send every request here (a loopback server) in place of the host; the host alone still decides
    /// whether anything is asked.
    QString address;
};

/// Whether a favicon may be asked of the host: only a public host name or address. Loopback, private, link-local
/// and other special addresses (in any notation the URL parser reads, "2130706433" among them), "localhost", names
/// of one label and names under the local-network domains reach machines of the user's own network.
bool mayFetchFavicon(const QString& host);

/// "https://<host>/favicon.ico", with the host set as a host: a host that would change the URL's meaning (a user
/// part, a port, a path, a query), that is no valid host, or that no favicon may be asked of gives nothing.
std::optional<QUrl> faviconURL(const QString& host, const FaviconEndpoint& endpoint = {});

/// The image format of the data by its first bytes, among the raster formats a favicon may have: "ico", "png",
/// "gif", "jpeg", "bmp" or "webp". Anything else, SVG above all (whose drawing time has no bound), gives nothing.
std::optional<QByteArray> faviconRasterFormat(const QByteArray& data);

/// The width and height of every image an .ico holds, read from each image's own header without decoding it.
/// Nothing when the data is no .ico or an entry lies outside it.
std::optional<QList<QSize>> icoImageSizes(const QByteArray& data);

/// The image of a favicon body, read only in the raster format its first bytes show. Every image's size is read
/// before anything is decoded, and the data is refused when a size cannot be read or any image is wider or higher
/// than the limit; of several images, the largest is decoded.
std::optional<QImage> decodeFavicon(const QByteArray& data, int maximumPixelDimension);

} // namespace vesper::ui
