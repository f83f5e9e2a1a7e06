#pragma once

#include "blocking/rules/BreakExemptions.h"
#include "blocking/websites/WebsiteRules.h"
#include "blocking/websites/WebsiteVerdict.h"
#include "model/BlockedTargets.h"
#include "platform/BrowserTabs.h"
#include "platform/Date.h"
#include "platform/Workspace.h"
#include "tracker/ErrorReport.h"
#include "tracking/WebsiteAddress.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vesper {

class WebsiteBlockingSystemControlling;

namespace tracker {

/// The website side of enforcement. Owns the browser tabs and the website blocking controller: pushes the rule set
/// of the rows in force to the controller when it changed, judges a page with the website verdict over that same
/// rule set, and has the controller send a blocked page away.
class WebsiteEnforcer
{
public:
    WebsiteEnforcer(std::shared_ptr<platform::BrowserTabs> tabs,
                    std::shared_ptr<WebsiteBlockingSystemControlling> controller, HostPredicate isAdultHost,
                    ErrorReport& errors);
    ~WebsiteEnforcer();

    platform::BrowserTabs* tabs() const { return m_tabs.get(); }
    bool hasController() const { return m_controller != nullptr; }
    /// The rule set pushed last.
    const WebsiteRuleSet& rulesInForce() const { return m_rulesInForce; }

    /// Hands the rule set of the rows in force to the controller unless it holds it already; forced, hands it over
    /// anyway. The set is made again only when the rows or the exemptions changed or a row ended since. True when the
    /// controller took a new rule set.
    bool pushRules(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now, bool force);

    /// The application's focused page; nothing for other applications, while no page is known, or on a failure.
    struct Page
    {
        std::optional<QString> url;
        /// Why the page could not be read, as the user reads it; a missing extension is not said here but asked
        /// for in a standing notice.
        std::optional<QString> failure;
    };
    /// Reads the page. A supported browser whose extension is missing (once it had its time to connect) raises the
    /// request to install it, which stands until that browser's extension is heard from or its process ends: tracking
    /// needs the extension as much as blocking does, so the request does not wait for a rule.
    Page readPage(const platform::RunningApplication& application);
    /// Takes back the requests of browser processes that are not among these any more.
    void forgetEndedBrowsers(const QList<platform::RunningApplication>& running);

    /// The row that blocks the page, judged over a rule set of those rows.
    std::optional<BlockedWebsite> blockingRow(const QList<BlockedWebsite>& rows, const WebsiteRuleSet& rules,
                                              const QString& url, Date now) const;
    /// Judges the page in front over the pushed rule set and has a blocked one redirected; a redirect failure is
    /// shown. Returns the row that blocks it.
    std::optional<BlockedWebsite> enforcePage(const platform::RunningApplication& front, const QString& url,
                                              const QList<BlockedWebsite>& rows, Date now);

private:
    std::shared_ptr<platform::BrowserTabs> m_tabs;
    std::shared_ptr<WebsiteBlockingSystemControlling> m_controller;
    HostPredicate m_isAdultHost;
    ErrorReport& m_errors;
    WebsiteRuleSet m_rulesInForce;
    std::optional<QString> m_lastPushedFingerprint;
    /// What the rule set in force was made from, and until when it holds.
    QList<BlockedWebsite> m_rulesRows;
    BreakExemptions m_rulesExemptions;
    Date m_rulesValidUntil = Date::distantPast();
    /// The controller refused the last push: the next call pushes again.
    bool m_pushFailed = false;
    /// The verdict on the page last judged over the rule set in force, which holds until that set is made again.
    struct JudgedPage
    {
        QString url;
        QList<WebsiteRuleMatch> matches;
    };
    std::optional<JudgedPage> m_judgedPage;
    const QList<WebsiteRuleMatch>& verdictInForce(const QString& url);
    /// Raises or takes back the application's request for the extension after a read of its page.
    void followExtension(const platform::RunningApplication& application, const QString& name, const Page& page,
                         const std::optional<platform::BrowserTabFailure>& failure);
    /// The browser processes whose extension request stands, with the browser's bundle identifier.
    QHash<qint32, QString> m_extensionRequests;
};

/// "Blocked (Hard): " and what blocks the page: the host, "keyword: " and the keyword, or "adult sites".
QString hardBlockedPageText(const BlockedWebsite& row);

} // namespace tracker

} // namespace vesper
