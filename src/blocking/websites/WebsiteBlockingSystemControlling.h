#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vesper {

namespace platform {
struct RunningApplication;
}

/// What the tracker needs of the website blocking controller: it receives the website rule set and sends the
/// frontmost browser's tab away from a blocked page.
class WebsiteBlockingSystemControlling
{
public:
    virtual ~WebsiteBlockingSystemControlling() = default;

    /// Whether any host, keyword or the adult-site list is installed.
    virtual bool hasActiveRules() const = 0;
    /// Replaces the blocked hosts (keyword pseudo-hosts among them become keywords). Returns a failure, if any.
    virtual std::optional<QString> applyBlockingRules(const QStringList& hosts) = 0;
    virtual void applyURLKeywords(const QStringList& keywords) = 0;
    virtual void setAdultBlocklistActive(bool active) = 0;
    /// Sends the focused tab of the frontmost application, a browser whose page the caller found blocked, to the
    /// redirect page. Returns a failure text to show, or nothing.
    virtual std::optional<QString> enforceOnFrontmostBrowser(const platform::RunningApplication& front) = 0;
};

} // namespace vesper
