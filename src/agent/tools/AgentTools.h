#pragma once

#include "agent/ToolArguments.h"
#include "agent/ToolDispatch.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vesper::platform {
class InstalledApplications;
}

namespace vesper::agent {

class BlockAgentChatViewModel;

namespace tools {

/// The installed applications of the view model's cache, scanned off the main thread by its first use. Nothing
/// when the view model went away during the scan.
QCoro::Task<std::optional<QList<InstalledDesktopApp>>>
loadInstalledApps(QPointer<BlockAgentChatViewModel> viewModel,
                  std::shared_ptr<const platform::InstalledApplications> installed);

/// The handlers of the thirteen tools, over this view model (held weakly: a handler that waits checks that
/// it still exists) and the installed applications.
AgentToolHandlers makeAgentToolHandlers(BlockAgentChatViewModel& viewModel,
                                        std::shared_ptr<const platform::InstalledApplications> installed);

/// The answer of a handler whose conversation closed while it waited.
inline const QString kConversationClosedText = QStringLiteral("The conversation was closed.");

} // namespace tools
} // namespace vesper::agent
