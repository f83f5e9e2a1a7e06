#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QObject>

namespace vesper::test {

/// The launch and activation signals of a workspace, recorded in order.
struct WorkspaceEvents
{
    explicit WorkspaceEvents(platform::Workspace& workspace)
    {
        QObject::connect(&workspace, &platform::Workspace::applicationLaunched,
                         [this](qint32 pid) { launched.append(pid); });
        QObject::connect(&workspace, &platform::Workspace::applicationActivated,
                         [this](qint32 pid) { activated.append(pid); });
        QObject::connect(&workspace, &platform::Workspace::runningApplicationsChanged, [this] { ++runningChanges; });
    }
    QList<qint32> launched;
    QList<qint32> activated;
    int runningChanges = 0;
};

} // namespace vesper::test
