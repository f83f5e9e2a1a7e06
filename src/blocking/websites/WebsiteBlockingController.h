#pragma once

#include "blocking/websites/WebsiteBlockingSystemControlling.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace vesper {

class AdultSiteBlocklist;
struct WebsiteRuleSet;
namespace platform {
class BrowserTabs;
} // namespace platform

/// Holds the website rule set the tracker pushes, and sends the frontmost browser's tab to the redirect page once
/// the tracker found the page blocked. It never waits on the browser: the browser tabs send a request at one
/// enforcement and tell how it went at a later one. Each failure is returned once until it changes.
class WebsiteBlockingController final : public WebsiteBlockingSystemControlling
{
public:
    /// Where blocked tabs go unless the application sets another page.
    static inline const QString kDefaultRedirectURLString = QStringLiteral("https://duckduckgo.com/");

    WebsiteBlockingController(std::shared_ptr<platform::BrowserTabs> browserTabs, AdultSiteBlocklist& adultBlocklist,
                              QString defaultRedirectURLString = kDefaultRedirectURLString);
    ~WebsiteBlockingController() override;

    bool hasActiveRules() const override;
    std::optional<QString> applyBlockingRules(const QStringList& hosts) override;
    void applyURLKeywords(const QStringList& keywords) override;
    void setAdultBlocklistActive(bool active) override { m_adultBlocklistActive = active; }
    /// Nothing without rules (and the last failure is forgotten) or for an application that is no supported
    /// browser. The destination must be a web page that the rules do not block themselves.
    std::optional<QString> enforceOnFrontmostBrowser(const platform::RunningApplication& front) override;

    const QSet<QString>& blockedHosts() const { return m_blockedHosts; }
    const QSet<QString>& blockedURLKeywords() const { return m_blockedURLKeywords; }
    bool adultBlocklistActive() const { return m_adultBlocklistActive; }
    const std::optional<QString>& lastEnforcementFailureSignature() const { return m_lastEnforcementFailureSignature; }

private:
    WebsiteRuleSet ruleSet() const;
    std::optional<QString> reportFailureOnce(const QString& signature, const QString& message);

    std::shared_ptr<platform::BrowserTabs> m_browserTabs;
    QString m_defaultRedirectURLString;
    QSet<QString> m_blockedHosts;
    QSet<QString> m_blockedURLKeywords;
    bool m_adultBlocklistActive = false;
    AdultSiteBlocklist& m_adultBlocklist;
    std::optional<QString> m_lastEnforcementFailureSignature;
};

} // namespace vesper
