/*
 * Finds an application's icon in two steps, bundle identifier to icon name through the lookup,
 * then name to pixmap through loadIcon(), and stores only successful results. The shared cache's
 * lookup goes through a separately held weak pointer to the workspace, so setSharedWorkspace() may
 * be called before or after shared() is first used.
 */
#include "ui/main/ApplicationIconCache.h"

#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>

namespace vesper::ui {

namespace {

std::weak_ptr<platform::Workspace>& sharedWorkspace()
{
    static std::weak_ptr<platform::Workspace> workspace;
    return workspace;
}

} // namespace

ApplicationIconCache::ApplicationIconCache(IconNameLookup lookup) : m_lookup(std::move(lookup)) {}

ApplicationIconCache& ApplicationIconCache::shared()
{
    static ApplicationIconCache cache([](const QString& bundleIdentifier) -> std::optional<QString> {
        // Locked anew for each lookup: the cache does not keep the workspace alive, and once it is
        // gone only icons already stored are still found.
        const std::shared_ptr<platform::Workspace> workspace = sharedWorkspace().lock();
        if (!workspace)
            return std::nullopt;
        return workspace->applicationIconName(bundleIdentifier);
    });
    return cache;
}

void ApplicationIconCache::setSharedWorkspace(std::weak_ptr<platform::Workspace> workspace)
{
    // Replaces the source for later lookups; icons already stored stay as they are.
    sharedWorkspace() = std::move(workspace);
}

std::optional<QPixmap> ApplicationIconCache::icon(const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty() || bundleIdentifier.startsWith(QStringLiteral("web:")))
        return std::nullopt;
    const auto cached = m_icons.constFind(bundleIdentifier);
    if (cached != m_icons.constEnd())
        return *cached;
    const std::optional<QString> iconName = m_lookup(bundleIdentifier);
    if (!iconName)
        return std::nullopt;
    const QPixmap pixmap = loadIcon(*iconName, kIconSize);
    if (pixmap.isNull())
        return std::nullopt;
    m_icons.insert(bundleIdentifier, pixmap);
    return pixmap;
}

QPixmap ApplicationIconCache::loadIcon(const QString& iconName, int size)
{
    QIcon icon;
    if (QDir::isAbsolutePath(iconName)) {
        if (QFileInfo(iconName).isFile())
            icon = QIcon(iconName);
    } else if (!iconName.isEmpty()) {
        // Some entries name the theme icon with its file's extension.
        QString name = iconName;
        // The endings are tried in this order, each on what the last one left: "editor.png"
        // becomes "editor", and "editor.svg.png" also becomes "editor".
        for (const QString& extension : {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")}) {
            if (name.endsWith(extension))
                name.chop(extension.size());
        }
        icon = QIcon::fromTheme(name);
    }
    if (icon.isNull())
        return QPixmap();
    // At a ratio of 2 a 32-pixel icon is requested with 64 device pixels a side, so it stays
    // sharp.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
    return pixmap;
}

} // namespace vesper::ui
