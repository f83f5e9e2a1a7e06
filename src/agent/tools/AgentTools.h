#pragma once

#include "agent/ToolDispatch.h"

namespace vesper::agent::tools {

/// The table of the agent's tools, one row each, in the order the model is offered them.
const ToolTable& agentToolTable();

} // namespace vesper::agent::tools
