#pragma once

#include "agent/ToolDispatch.h"

#include "agent/ToolArguments.h"
#include "platform/InstalledApplications.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vesper::agent::tools {

// The installed applications as the agent sees them: ordered once after the scan, searched by name, identifier
// and path, and the application lists in which the model hands applications over.

/// The installed applications of one conversation, scanned off the main thread by their first use and kept.
class InstalledAppCache
{
public:
    explicit InstalledAppCache(std::shared_ptr<const platform::InstalledApplications> installed);

    /// Nothing before the first scan finished.
    const std::optional<QList<InstalledDesktopApp>>& apps() const { return m_apps; }

    /// The cached list, scanned first when there is none. Nothing when the cache went away during the scan: its
    /// conversation closed.
    static QCoro::Task<std::optional<QList<InstalledDesktopApp>>> load(std::weak_ptr<InstalledAppCache> cache);

private:
    std::shared_ptr<const platform::InstalledApplications> m_installed;
    std::optional<QList<InstalledDesktopApp>> m_apps;
};

/// By name under the locale's case-insensitive collation, then by the exact name, then by identifier: a strict
/// weak order, so equal keys keep the scan's order.
QList<InstalledDesktopApp> orderedInstalledApps(const QList<platform::InstalledApplication>& applications);

/// The app's score for a lower-cased query and its space-separated tokens; nothing when it does not match.
std::optional<int> installedAppScore(const InstalledDesktopApp& app, const QString& query, const QStringList& tokens);
/// At most `limit` apps, best first; the first `limit` of the list for an empty query. Equal scores keep the
/// list's order, which for the scan's list is the order of names (a collation per comparison would cost more
/// than the whole search).
QList<InstalledDesktopApp> searchInstalledApps(const QString& query, const QList<InstalledDesktopApp>& apps,
                                               qsizetype limit);
/// The result of `toolnames::kSearchInstalledApps` over the loaded apps; never a refusal.
QString searchInstalledAppsResult(const QString& arguments, const QList<InstalledDesktopApp>& apps);

/// An application list as an array of application objects or an array of names; nothing for any other text. An
/// empty text is an empty list.
std::optional<QList<AppInput>> parseAppInputs(const QString& text);
/// What a caller reports when the list under this key cannot be read.
QString appInputsError(const QString& fieldName);

/// The answer of a tool whose conversation closed while it waited for the scan.
inline const QString kConversationClosedText = QStringLiteral("The conversation was closed.");

/// The row of `toolnames::kSearchInstalledApps` in the tool table.
AgentTool searchInstalledAppsTool();

} // namespace vesper::agent::tools
