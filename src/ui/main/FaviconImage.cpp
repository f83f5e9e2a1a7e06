#include "ui/main/FaviconImage.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdlib>

namespace vesper::ui {

namespace {

quint32 littleEndian(const QByteArray& data, qsizetype offset, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(data[offset + i]);
    return value;
}

quint32 bigEndian32(const QByteArray& data, qsizetype offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<quint8>(data[offset + i]);
    return value;
}

bool isIco(const QByteArray& data)
{
    return data.size() >= 6 && data.startsWith(QByteArray("\0\0\1\0", 4));
}

/// The size in an image entry's own header: a PNG's IHDR, or a bitmap's header (its height counts the mask too).
std::optional<QSize> icoEntrySize(const QByteArray& data, qsizetype offset, qsizetype length)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (length >= 24 && data.mid(offset, 8) == pngSignature) {
        if (data.mid(offset + 12, 4) != "IHDR")
            return std::nullopt;
        const quint32 width = bigEndian32(data, offset + 16);
        const quint32 height = bigEndian32(data, offset + 20);
        if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
            return std::nullopt;
        return QSize(static_cast<int>(width), static_cast<int>(height));
    }
    if (length < 12)
        return std::nullopt;
    const quint32 headerSize = littleEndian(data, offset, 4);
    qint64 width = 0;
    qint64 height = 0;
    if (headerSize == 12) {
        width = littleEndian(data, offset + 4, 2);
        height = littleEndian(data, offset + 6, 2);
    } else if (headerSize >= 40 && length >= 40) {
        width = static_cast<qint32>(littleEndian(data, offset + 4, 4));
        height = std::llabs(static_cast<qint32>(littleEndian(data, offset + 8, 4)));
    } else {
        return std::nullopt;
    }
    height /= 2;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(static_cast<int>(std::min<qint64>(width, 0x7fffffff)), static_cast<int>(height));
}

bool fits(const QSize& size, int maximum)
{
    return size.isValid() && size.width() <= maximum && size.height() <= maximum;
}

qint64 area(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

/// Reads the image at this index of the data, once its size has been allowed.
std::optional<QImage> readImage(const QByteArray& data, int index, int maximum)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (index > 0 && !reader.jumpToImage(index))
        return std::nullopt;
    QImage image = reader.read();
    // A decoder that disagrees with the header it was judged by is not believed either.
    if (image.isNull() || !fits(image.size(), maximum))
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QUrl> faviconURL(const QString& host, const FaviconEndpoint& endpoint)
{
    if (host.isEmpty())
        return std::nullopt;
    QUrl url;
    url.setScheme(endpoint.scheme);
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (endpoint.port >= 0)
        url.setPort(endpoint.port);
    url.setPath(QStringLiteral("/favicon.ico"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QList<QSize>> icoImageSizes(const QByteArray& data)
{
    if (!isIco(data))
        return std::nullopt;
    const qsizetype count = littleEndian(data, 4, 2);
    if (count == 0 || 6 + 16 * count > data.size())
        return std::nullopt;
    QList<QSize> sizes;
    for (qsizetype entry = 0; entry < count; ++entry) {
        const qsizetype record = 6 + 16 * entry;
        const qint64 length = littleEndian(data, record + 8, 4);
        const qint64 offset = littleEndian(data, record + 12, 4);
        if (offset < 6 + 16 * count || length <= 0 || offset + length > data.size())
            return std::nullopt;
        const std::optional<QSize> size = icoEntrySize(data, offset, length);
        if (!size)
            return std::nullopt;
        sizes.append(*size);
    }
    return sizes;
}

std::optional<QImage> decodeFavicon(const QByteArray& data, int maximumPixelDimension)
{
    if (isIco(data)) {
        const std::optional<QList<QSize>> sizes = icoImageSizes(data);
        if (!sizes)
            return std::nullopt;
        int largest = 0;
        for (int index = 0; index < sizes->size(); ++index) {
            if (!fits(sizes->at(index), maximumPixelDimension))
                return std::nullopt;
            if (area(sizes->at(index)) > area(sizes->at(largest)))
                largest = index;
        }
        return readImage(data, largest, maximumPixelDimension);
    }

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return std::nullopt;
    // Every image of an animation or a multi-image file, before any of them is decoded.
    const int count = std::max(reader.imageCount(), 1);
    for (int index = 0; index < count; ++index) {
        if (index > 0 && !reader.jumpToNextImage())
            break;
        if (!fits(reader.size(), maximumPixelDimension))
            return std::nullopt;
    }
    return readImage(data, 0, maximumPixelDimension);
}

} // namespace vesper::ui
