#pragma once

#include "platform/linux/WindowedWorkspace.h"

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
/// it did not list before may belong to a newer process that reuses a known process identifier.
class ListedWindowsWorkspace : public WindowedWorkspace
{
    Q_OBJECT

protected:
    using WindowedWorkspace::WindowedWorkspace;

    /// Brings the applications up to date with the shell's latest list; with `announce`, launches and a new front
    /// application are signalled.
    void showWindows(const WindowList& list, bool announce);
    /// The shell is gone: nothing runs and nothing is in front as far as it can tell.
    void forgetWindows();

private:
    QSet<QString> m_windowIds;
};

} // namespace vesper::platform
