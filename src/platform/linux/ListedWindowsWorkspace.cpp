#include "platform/linux/ListedWindowsWorkspace.h"

namespace vesper::platform {

void ListedWindowsWorkspace::showWindows(const WindowList& list, bool announce)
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
    updateApplications(owners, list.activeProcess, announce);
}

void ListedWindowsWorkspace::forgetWindows()
{
    m_windowIds.clear();
    clearApplications();
}

} // namespace vesper::platform
