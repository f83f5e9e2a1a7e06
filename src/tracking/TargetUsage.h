#pragma once

#include "platform/Date.h"
#include "tracking/AppUsageSession.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesper {

/// The use of one application under one name, in front with one focused site (or none), over a period: what
/// the store adds up in one query instead of handing out every session.
struct TargetUsageTotal
{
    QString appName;
    QString bundleIdentifier;
    /// "scheme://host" of the focused page; absent for other applications.
    std::optional<QString> focusedURL;
    /// Seconds inside the period.
    double duration = 0;
    /// The earliest start among the sessions added up, so that readers can keep the order of first use.
    Date firstStart;

    bool operator==(const TargetUsageTotal&) const = default;
};

/// The sessions clipped to the period and added up per application name, bundle identifier and focused URL,
/// ordered by first start (the order of first meeting for equal starts). Sessions outside the period add nothing.
QList<TargetUsageTotal> totalTargetUsage(const QList<AppUsageSession>& sessions, const DateInterval& period);

} // namespace vesper
