#pragma once

#include "platform/linux/WindowedWorkspace.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace vesper::platform {

/// One application window as a desktop's shell lists it.
struct ListedWindow
{
    /// The shell's name for the window, stable while it exists.
    QString id;
    WindowOwner owner;

    bool operator==(const ListedWindow&) const = default;
};

/// Every application window a desktop's shell shows, in its order, and the process of the active one.
struct WindowList
{
    QList<ListedWindow> windows;
    qint32 activeProcess = Workspace::kUnknownProcess;

    bool operator==(const WindowList&) const = default;
};

/// The workspace of a desktop whose shell reports its whole window list at each change (over D-Bus, say): a window
/// it did not list before may belong to a newer process that reuses a known process identifier, and a window it
/// listed before whose process has ended is followed by itself from then on (isWindowOnly()), whatever number the
/// shell goes on naming for it.
class ListedWindowsWorkspace : public WindowedWorkspace
{
    Q_OBJECT

protected:
    using WindowedWorkspace::WindowedWorkspace;

    /// Brings the applications up to date with the shell's latest list, signalling launches and a new front
    /// application. The shell's first list (`first`) tells what ran already: no launch, but the front application
    /// is signalled, since the list arrives after whoever asked at start saw nothing in front.
    void showWindows(const WindowList& list, bool first);
    /// The shell is gone: nothing runs and nothing is in front as far as it can tell.
    void forgetWindows();
    /// The windows are shown again, named anew where their process has ended.
    void recordedProcessEnded() override;

private:
    QSet<QString> m_windowIds;
    /// The window-only identifier of each listed window whose process ended while it was listed.
    QHash<QString, qint32> m_windowOnly;
    WindowList m_lastList;
};

} // namespace vesper::platform
