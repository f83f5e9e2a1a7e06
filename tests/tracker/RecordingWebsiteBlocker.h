#pragma once

#include "blocking/websites/WebsiteBlockingSystemControlling.h"
#include "platform/Workspace.h"

namespace vesper::test {

/// A website blocking controller that keeps what it was given and records the calls.
class RecordingWebsiteBlocker final : public WebsiteBlockingSystemControlling
{
public:
    bool hasActiveRules() const override { return !hosts.isEmpty() || !keywords.isEmpty() || adultActive; }
    std::optional<QString> applyBlockingRules(const QStringList& newHosts) override
    {
        ++pushCount;
        if (applyFailure)
            return applyFailure;
        hosts = newHosts;
        return std::nullopt;
    }
    void applyURLKeywords(const QStringList& newKeywords) override { keywords = newKeywords; }
    void setAdultBlocklistActive(bool active) override { adultActive = active; }
    std::optional<QString> enforceOnFrontmostBrowser(const platform::RunningApplication& front) override
    {
        enforcedOn.append(front);
        return enforceFailure;
    }

    QStringList hosts;
    QStringList keywords;
    bool adultActive = false;
    int pushCount = 0;
    /// The frontmost application of each enforcement asked for.
    QList<platform::RunningApplication> enforcedOn;
    std::optional<QString> applyFailure;
    std::optional<QString> enforceFailure;
};

} // namespace vesper::test
