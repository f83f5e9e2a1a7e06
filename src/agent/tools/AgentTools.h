#pragma once

#include "agent/ToolDispatch.h"

#include <QString>

namespace vesper::agent::tools {

/// The table of the thirteen tools, one row each, in the catalogue's order.
const ToolTable& agentToolTable();

/// The answer of a handler whose conversation closed while it waited.
inline const QString kConversationClosedText = QStringLiteral("The conversation was closed.");

} // namespace vesper::agent::tools
