/*
 * Supplies what a desktop's workspace inherits unless it overrides it: a linear search of its own
 * running list by process identifier, no icon name, and the shared frame of the blindness
 * sentence.
 */
#include "platform/Workspace.h"

namespace vesper::platform {

std::optional<RunningApplication> Workspace::runningApplication(qint32 processIdentifier) const
{
    for (const RunningApplication& application : runningApplications()) {
        if (application.processIdentifier == processIdentifier)
            return application;
    }
    return std::nullopt;
}

std::optional<QString> Workspace::applicationIconName(const QString&)
{
    return std::nullopt;
}

QString blindBecause(const QString& reason)
{
    return QStringLiteral("Applications are neither followed nor blocked: %1.").arg(reason);
}

} // namespace vesper::platform
