/*
 * Records a workspace's signals from construction on, keeping process identifiers for launches and
 * activations and bare counts for the other two.
 */
#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QObject>

namespace vesper::test {

/// The launch, activation and sight signals of a workspace, recorded in order.
struct WorkspaceEvents
{
    explicit WorkspaceEvents(platform::Workspace& workspace)
    {
        // The connections capture this object's address and have no context object to cut them, so
        // it must stay in place until the workspace sends no more signals.
        QObject::connect(&workspace, &platform::Workspace::applicationLaunched,
                         [this](qint32 pid) { launched.append(pid); });
        QObject::connect(&workspace, &platform::Workspace::applicationActivated,
                         [this](qint32 pid) { activated.append(pid); });
        QObject::connect(&workspace, &platform::Workspace::runningApplicationsChanged, [this] { ++runningChanges; });
        QObject::connect(&workspace, &platform::Workspace::sightChanged, [this] { ++sightChanges; });
    }
    QList<qint32> launched;
    QList<qint32> activated;
    int runningChanges = 0;
    int sightChanges = 0;
};

} // namespace vesper::test
