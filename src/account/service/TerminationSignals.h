#pragma once

class QCoreApplication;

namespace vesper::accountservice {

/// Quits the event loop on SIGINT and SIGTERM, from the loop itself rather than inside the signal handler, where
/// almost nothing may safely be called.
void quitOnTerminationSignals(QCoreApplication& application);

} // namespace vesper::accountservice
