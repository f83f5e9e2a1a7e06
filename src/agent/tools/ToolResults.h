#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace vesper::agent::tools {

// The result texts every tool answers with, and the limits on what one call may name.

/// The object as compact JSON with sorted keys; the serialization-failure text when JSON cannot hold it.
QString toolResult(const QJsonObject& object);
/// {"error":<message>,"success":false}.
QString failureResult(const QString& message);

/// The most targets one call may name: applications, websites and keywords together, added or removed. A proposal
/// the user reads on a card holds a few; tens of thousands would only stall the app.
constexpr qsizetype kMaximumTargetsPerCall = 500;
/// The longest group name a tool takes, in characters after trimming.
constexpr qsizetype kMaximumGroupNameLength = 100;
/// Why a name longer than kMaximumGroupNameLength, given under the argument's key, is refused; nothing otherwise.
std::optional<QString> groupNameLengthError(const QString& name, const QString& key);
/// Why a call of the tool that names more than kMaximumTargetsPerCall targets is refused; nothing otherwise.
std::optional<QString> targetCountError(qsizetype count, const QString& tool);
/// The result text; `stage` runs only when the text reports the success, so that no card waits for the user
/// while the model hears of a failure.
QString stagedResult(const QJsonObject& result, const std::function<void()>& stage);

} // namespace vesper::agent::tools
