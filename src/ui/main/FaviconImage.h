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
};

/// "https://<host>/favicon.ico", with the host set as a host: a host that would change the URL's meaning (a user
/// part, a port, a path, a query) or that is no valid host gives nothing.
std::optional<QUrl> faviconURL(const QString& host, const FaviconEndpoint& endpoint = {});

/// The width and height of every image an .ico holds, read from each image's own header without decoding it.
/// Nothing when the data is no .ico or an entry lies outside it.
std::optional<QList<QSize>> icoImageSizes(const QByteArray& data);

/// The image of a favicon body. Every image's size is read before anything is decoded, and the data is refused
/// when a size cannot be read or any image is wider or higher than the limit; of several images, the largest is
/// decoded.
std::optional<QImage> decodeFavicon(const QByteArray& data, int maximumPixelDimension);

} // namespace vesper::ui
