#pragma once

#include <QString>

namespace vesper {

/// Seconds spent on one website host over a period.
struct WebsiteUsageTotal
{
    QString host;
    double duration = 0;

    /// A website total is identified by its host.
    QString id() const { return host; }

    bool operator==(const WebsiteUsageTotal&) const = default;
};

} // namespace vesper
