#include "platform/linux/ListedWindowsWorkspace.h"

namespace vesper::platform {

void ListedWindowsWorkspace::showWindows(const WindowList& list, bool first)
{
    QSet<QString> ids;
    QList<WindowOwner> owners;
    owners.reserve(list.windows.size());
    for (const ListedWindow& window : list.windows) {
        if (!m_windowIds.contains(window.id))
            forgetIfReused(window.owner.processIdentifier);
        ids.insert(window.id);
        owners.append(window.owner);
    }
    m_windowIds = ids;
    const bool hadFront = frontmostApplication().has_value();
    updateApplications(owners, list.activeProcess, !first);
    const std::optional<RunningApplication> front = frontmostApplication();
    if (first && front && !hadFront)
        Q_EMIT applicationActivated(front->processIdentifier);
}

void ListedWindowsWorkspace::forgetWindows()
{
    m_windowIds.clear();
    clearApplications();
}

} // namespace vesper::platform
