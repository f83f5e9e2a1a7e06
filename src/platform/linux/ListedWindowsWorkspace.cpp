#include "platform/linux/ListedWindowsWorkspace.h"

namespace vesper::platform {

void ListedWindowsWorkspace::showWindows(const WindowList& list, bool first)
{
    m_lastList = list;
    QSet<QString> ids;
    QList<WindowOwner> owners;
    owners.reserve(list.windows.size());
    // The window-only identifiers given to the windows of each process that ended.
    QHash<qint32, qint32> ended;
    QHash<QString, qint32> windowOnly;
    for (const ListedWindow& window : list.windows) {
        WindowOwner owner = window.owner;
        const qint32 pid = owner.processIdentifier;
        if (const auto only = m_windowOnly.constFind(window.id); only != m_windowOnly.constEnd()) {
            // The shell goes on naming the number of the process that ended.
            owner.processIdentifier = *only;
            ended.insert(pid, *only);
        } else if (!m_windowIds.contains(window.id)) {
            forgetIfReused(pid);
        } else if (pid > 0 && (ended.contains(pid) || hasEnded(pid))) {
            // What was learnt of the process goes with it: its window is followed by itself from now on.
            if (!ended.contains(pid))
                ended.insert(pid, newWindowOnlyIdentifier());
            owner.processIdentifier = ended.value(pid);
        }
        if (isWindowOnly(owner.processIdentifier) && !isWindowOnly(pid))
            windowOnly.insert(window.id, owner.processIdentifier);
        ids.insert(window.id);
        owners.append(owner);
    }
    m_windowIds = ids;
    m_windowOnly = windowOnly;
    const bool hadFront = frontmostApplication().has_value();
    updateApplications(owners, ended.value(list.activeProcess, list.activeProcess), !first);
    const std::optional<RunningApplication> front = frontmostApplication();
    if (first && front && !hadFront)
        Q_EMIT applicationActivated(front->processIdentifier);
}

void ListedWindowsWorkspace::forgetWindows()
{
    m_windowIds.clear();
    m_windowOnly.clear();
    m_lastList = {};
    clearApplications();
}

void ListedWindowsWorkspace::recordedProcessEnded()
{
    if (!m_windowIds.isEmpty())
        showWindows(m_lastList, false);
}

} // namespace vesper::platform
