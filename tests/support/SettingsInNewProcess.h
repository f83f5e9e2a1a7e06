#pragma once

#include "support/TimeScale.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <optional>

namespace vesper::test {

/// The values of the keys as a new process reads them from the settings file through the real store: what the next
/// start of the app finds. Nothing when the reader could not run. The test target names the reader's executable
/// in VESPER_SETTINGS_READER.
inline std::optional<QJsonObject> settingsReadInNewProcess(const QString& filePath, const QStringList& keys)
{
    QProcess reader;
    reader.start(QStringLiteral(VESPER_SETTINGS_READER), QStringList{filePath} + keys);
    if (!reader.waitForFinished(scaledMilliseconds(30000)) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(reader.readAllStandardOutput());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace vesper::test
