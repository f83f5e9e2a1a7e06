#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesper::platform {
class Workspace;
}

namespace vesper::ui {

/// Application icons by bundle identifier, kept for the life of the cache once found. The icon is the one the
/// installed application names (its desktop entry's Icon=): an icon-theme name or an image file, drawn 32 × 32.
class ApplicationIconCache
{
public:
    /// The icon name of the installed application with a bundle identifier, if any.
    using IconNameLookup = std::function<std::optional<QString>(const QString& bundleIdentifier)>;

    static constexpr int kIconSize = 32;

    explicit ApplicationIconCache(IconNameLookup lookup);

    /// The process's cache; it asks the workspace last handed to it.
    static ApplicationIconCache& shared();
    static void setSharedWorkspace(std::weak_ptr<platform::Workspace> workspace);

    /// No icon for an empty identifier or a website ("web:..."). An application that is not found, or whose icon
    /// cannot be loaded, is not remembered: the next call asks again.
    std::optional<QPixmap> icon(const QString& bundleIdentifier);

    /// The image an Icon= value stands for: an absolute path's file, else the icon theme's icon of that name.
    static QPixmap loadIcon(const QString& iconName, int size);

private:
    IconNameLookup m_lookup;
    QHash<QString, QPixmap> m_icons;
};

} // namespace vesper::ui
