#include "ui/widgets/TintedIcon.h"

#include <QFile>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPainter>
#include <QSvgRenderer>

#include <unordered_map>

namespace vesper::ui {

QImage renderedIcon(const QString& path, QSize pixels)
{
    // What Qt's icon engine draws, fitted to the size as it fits it; but the file is read once, not once to check
    // it and again to draw it, which cost a start about half of each icon.
    if (!QFile::exists(path))
        return QImage();
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return QImage();
    QSize fitted = renderer.defaultSize();
    if (!fitted.isNull())
        fitted.scale(pixels, Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return QImage();
    QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
    image.fill(0x00000000);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QPixmap tintedIcon(const QString& name, const QColor& color, int size)
{
    // Icons are drawn at every paint. Each new QIcon renders the SVG again and files the result in Qt's pixmap
    // cache under a key of its own, which filled that cache to its limit within minutes; one pixmap per icon,
    // colour, size and scale is kept here instead. Colours are few, but the cache is bounded all the same.
    struct Key
    {
        QString name;
        QRgb color;
        int size;
        qreal scale;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key& key) const { return qHashMulti(0, key.name, key.color, key.size, key.scale); }
    };
    static constexpr std::size_t kMaximumKept = 256;
    static std::unordered_map<Key, QPixmap, KeyHash> kept;

    if (size <= 0)
        return QPixmap();
    const Key key{name, color.rgba(), size, qApp ? qApp->devicePixelRatio() : 1.0};
    if (const auto found = kept.find(key); found != kept.end())
        return found->second;
    const QString path = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    QPixmap pixmap;
    if (QImage image = renderedIcon(path, QSize(size, size) * key.scale); !image.isNull()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        painter.end();
        pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(key.scale);
    }
    if (kept.size() >= kMaximumKept)
        kept.clear();
    kept.emplace(key, pixmap);
    return pixmap;
}

} // namespace vesper::ui
