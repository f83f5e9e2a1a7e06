#include "platform/Logging.h"

namespace vesper::logging {

// Warnings and above show by default; debug lines only when the rules switch them on.
Q_LOGGING_CATEGORY(enforcement, "vesper.enforcement", QtInfoMsg)
Q_LOGGING_CATEGORY(websites, "vesper.websites", QtInfoMsg)
Q_LOGGING_CATEGORY(account, "vesper.account", QtInfoMsg)
Q_LOGGING_CATEGORY(agent, "vesper.agent", QtInfoMsg)
Q_LOGGING_CATEGORY(tracking, "vesper.tracking", QtInfoMsg)
Q_LOGGING_CATEGORY(platform, "vesper.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(start, "vesper.start", QtInfoMsg)

} // namespace vesper::logging
