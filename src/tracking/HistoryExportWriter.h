#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace vesper {

/// What a write reports: nothing on success, else a description of the failure for the user.
using HistoryExportWriteOutcome = std::optional<QString>;

/// Writes the text as UTF-8 to the file, atomically: it goes to a temporary file beside the destination that then
/// replaces it, so a write that cannot be completed leaves a file already there unchanged. Blocks on the disk.
HistoryExportWriteOutcome writeHistoryExportFile(const QString& path, const QString& text);

/// writeHistoryExportFile on a worker thread of the global thread pool. `done` runs on the context's thread once the
/// write has finished; when the context is destroyed first, it never runs. Call this on the context's thread.
void writeHistoryExportAsync(const QString& path, const QString& text, QObject* context,
                             std::function<void(HistoryExportWriteOutcome failure)> done);

} // namespace vesper
