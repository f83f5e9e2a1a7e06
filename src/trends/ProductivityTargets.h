#pragma once

#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/ProductivityValues.h"
#include "tracking/AppUsageSession.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesper::trends {

/// What a session's time is counted under: its target key, the title shown for it and its kind.
struct SessionTarget
{
    QString key{};
    QString title{};
    ProductivityTarget::Kind kind = ProductivityTarget::Kind::app;

    bool operator==(const SessionTarget&) const = default;
};

/// The adult-site category whatever the page; else "web:<host>" on a web page; else the bundle identifier. Keys come
/// trimmed and lower-cased.
SessionTarget productivityTarget(const AppUsageSession& session);

/// The stored label of the key (normalised before the lookup); neutral when there is none.
ProductivityLabel productivityLabel(const QHash<QString, ProductivityLabel>& labels, const QString& key);

/// What the rules block, lower-cased: a target that a rule names is distracting by default.
struct DefaultLabelSources
{
    QSet<QString> blockedBundleIdentifiers{};
    QSet<QString> blockedHosts{};
};

DefaultLabelSources defaultLabelSources(const QList<BlockedApp>& blockedApps,
                                        const QList<HardBlockTarget>& hardBlockTargets,
                                        const QList<BlockedWebsite>& blockedWebsites, const QList<AppGroup>& groups);

/// The built-in label of a target: distracting when a rule names it, else by words of its title (the productive
/// words win); nothing when neither applies, and callers then take neutral.
std::optional<ProductivityLabel> defaultProductivityLabel(const ProductivityTarget& target,
                                                          const DefaultLabelSources& sources);

} // namespace vesper::trends
