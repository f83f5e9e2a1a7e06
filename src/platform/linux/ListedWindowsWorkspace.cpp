#include "platform/linux/ListedWindowsWorkspace.h"

namespace vesper::platform {

void ListedWindowsWorkspace::showWindows(const WindowList& list, bool first)
{
    m_lastList = list;
    // The windows listed before whose process ended are named by themselves first, so that a new window of a number
    // taken since is never counted as theirs: the window-only identifier given to the windows of each such process.
    QHash<qint32, qint32> ended;
    QHash<QString, qint32> windowOnly;
    for (const ListedWindow& window : list.windows) {
        const qint32 pid = window.owner.processIdentifier;
        if (const auto only = m_windowOnly.constFind(window.id); only != m_windowOnly.constEnd()) {
            // The shell goes on naming the number of the process that ended.
            windowOnly.insert(window.id, *only);
            ended.insert(pid, *only);
        } else if (m_windowIds.contains(window.id) && pid > 0 && (ended.contains(pid) || hasEnded(pid))) {
            if (!ended.contains(pid))
                ended.insert(pid, newWindowOnlyIdentifier());
            windowOnly.insert(window.id, ended.value(pid));
        }
    }
    QSet<QString> ids;
    QList<WindowOwner> owners;
    owners.reserve(list.windows.size());
    for (const ListedWindow& window : list.windows) {
        WindowOwner owner = window.owner;
        if (const auto only = windowOnly.constFind(window.id); only != windowOnly.constEnd())
            owner.processIdentifier = *only;
        else if (!m_windowIds.contains(window.id))
            forgetIfReused(owner.processIdentifier);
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
