#include "ui/main/FaviconImage.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImageReader>
#include <QStringList>

#include <cstdlib>
#include <optional>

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

/// A reader of the data that uses only the given format's decoder, whatever the data claims to be.
void restrictToFormat(QImageReader& reader, const QByteArray& format)
{
    reader.setAutoDetectImageFormat(false);
    reader.setFormat(format);
}

/// Reads the image at this index of the data, once its size has been allowed.
std::optional<QImage> readImage(const QByteArray& data, const QByteArray& format, int index, int maximum)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    restrictToFormat(reader, format);
    if (index > 0 && !reader.jumpToImage(index))
        return std::nullopt;
    QImage image = reader.read();
    // A decoder that disagrees with the header it was judged by is not believed either.
    if (image.isNull() || !fits(image.size(), maximum))
        return std::nullopt;
    return image;
}

bool inIPv4Range(quint32 address, quint32 network, int prefixLength)
{
    const quint32 mask = prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
    return (address & mask) == (network & mask);
}

/// An address that reaches the public internet: not loopback, private, link-local, shared, multicast, reserved or
/// unspecified. An IPv6 form of an IPv4 address is judged as that address.
/// The IPv4 address that an IPv6 address carries and reaches in the end: IPv4-compatible (::a.b.c.d), NAT64
/// (64:ff9b::a.b.c.d) and 6to4 (2002:aabb:ccdd::). Nothing for any other IPv6 address.
std::optional<quint32> embeddedIPv4(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto v4At = [&](int at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    const auto zeroFrom = [&](int from, int to) {
        for (int at = from; at < to; ++at) {
            if (bytes[at] != 0)
                return false;
        }
        return true;
    };
    if (zeroFrom(0, 12))
        return v4At(12);
    if (bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b && zeroFrom(4, 12))
        return v4At(12);
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return v4At(2);
    return std::nullopt;
}

bool isPublicAddress(QHostAddress address)
{
    bool isMapped = false;
    const quint32 mapped = address.toIPv4Address(&isMapped);
    if (isMapped)
        address = QHostAddress(mapped);
    if (const std::optional<quint32> carried = embeddedIPv4(address))
        return isPublicAddress(QHostAddress(*carried));
    // The local-use NAT64 prefix translates into whatever network the site chose.
    if (address.isInSubnet(QHostAddress(QStringLiteral("64:ff9b:1::")), 48))
        return false;
    if (!address.isGlobal() || address.isUniqueLocalUnicast() || address.isSiteLocal() || address.isMulticast() ||
        address.isBroadcast())
        return false;
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return true;
    const quint32 v4 = address.toIPv4Address();
    // isGlobal() counts the private networks and the carrier-grade shared space as global.
    static const struct
    {
        quint32 network;
        int prefixLength;
    } kLocalNetworks[] = {{0x0A000000, 8},  {0xAC100000, 12}, {0xC0A80000, 16}, {0x64400000, 10},
                          {0xC0000000, 24}, {0xC6120000, 15}, {0x00000000, 8}};
    for (const auto& network : kLocalNetworks) {
        if (inIPv4Range(v4, network.network, network.prefixLength))
            return false;
    }
    return true;
}

/// The host as the URL parser normalises it (lower case, ASCII form, an IPv4 address in dotted form), or nothing
/// when it is no valid host.
std::optional<QString> normalizedHost(const QString& host)
{
    if (host.isEmpty())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

} // namespace

bool mayFetchFavicon(const QString& host)
{
    const std::optional<QString> normalized = normalizedHost(host);
    if (!normalized)
        return false;
    QHostAddress address;
    if (address.setAddress(*normalized))
        return isPublicAddress(address);
    QString name = *normalized;
    // A trailing dot changes nothing of where a name or an address leads ("127.0.0.1." is loopback).
    while (name.endsWith(u'.'))
        name.chop(1);
    if (const std::optional<QString> withoutDot = normalizedHost(name); withoutDot && address.setAddress(*withoutDot))
        return isPublicAddress(address);
    // A name of one label is completed with the local network's search domains.
    if (!name.contains(u'.'))
        return false;
    // Domains of local networks, and reserved ones that never reach a public host.
    static const QStringList kLocalDomains{
        QStringLiteral("localhost"), QStringLiteral("local"), QStringLiteral("localdomain"), QStringLiteral("internal"),
        QStringLiteral("intranet"),  QStringLiteral("lan"),   QStringLiteral("home"),        QStringLiteral("corp"),
        QStringLiteral("private"),   QStringLiteral("arpa"),  QStringLiteral("invalid"),     QStringLiteral("test"),
        QStringLiteral("example"),
    };
    const QString topLevel = name.section(u'.', -1);
    return !kLocalDomains.contains(topLevel);
}

std::optional<QUrl> faviconURL(const QString& host, const FaviconEndpoint& endpoint)
{
    if (!mayFetchFavicon(host))
        return std::nullopt;
    QUrl url;
    url.setScheme(endpoint.scheme);
    url.setHost(endpoint.address.isEmpty() ? host : endpoint.address, QUrl::StrictMode);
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

std::optional<QByteArray> faviconRasterFormat(const QByteArray& data)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (isIco(data))
        return QByteArrayLiteral("ico");
    if (data.startsWith(pngSignature))
        return QByteArrayLiteral("png");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (data.startsWith(QByteArray("\xff\xd8\xff", 3)))
        return QByteArrayLiteral("jpeg");
    if (data.size() >= 26 && data.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return std::nullopt;
}

std::optional<QImage> decodeFavicon(const QByteArray& data, int maximumPixelDimension)
{
    const std::optional<QByteArray> format = faviconRasterFormat(data);
    if (!format)
        return std::nullopt;
    if (*format == "ico") {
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
        return readImage(data, *format, largest, maximumPixelDimension);
    }

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    restrictToFormat(reader, *format);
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
    return readImage(data, *format, 0, maximumPixelDimension);
}

} // namespace vesper::ui
