#pragma once

#include <QLoggingCategory>

/// The lines of each concern. Warnings and notices are shown; debug lines are off unless switched on with
/// QT_LOGGING_RULES, e.g. QT_LOGGING_RULES='vesper.*.debug=true' for all of them or 'vesper.enforcement.debug=true'
/// for one.
namespace vesper::logging {

/// Blocked applications ended, rule changes refused.
Q_DECLARE_LOGGING_CATEGORY(enforcement)
/// Website rule sets pushed to the browsers, blocked pages sent away.
Q_DECLARE_LOGGING_CATEGORY(websites)
/// The steps of signing in and out.
Q_DECLARE_LOGGING_CATEGORY(account)
/// The Block Agent's tool calls and the refusals its proposals met.
Q_DECLARE_LOGGING_CATEGORY(agent)
/// Usage sessions saved.
Q_DECLARE_LOGGING_CATEGORY(tracking)
/// The operating system's side: signals sent to processes, and why the desktop's windows, the session's locking or
/// the wall clock's changes are not seen.
Q_DECLARE_LOGGING_CATEGORY(platform)
/// What the start held back for the window's first picture, as each piece goes.
Q_DECLARE_LOGGING_CATEGORY(start)

} // namespace vesper::logging
