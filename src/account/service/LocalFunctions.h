#pragma once

#include "account/service/AccountService.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace vesper::accountservice {

/// Keeps each piece of feedback as one JSON line in the file (owner-only), stamped with the time it came and with its
/// sender's user id, and their address when the feedback asks to include it, so that someone can follow up.
AccountService::FunctionHandler feedbackToFile(QString path, std::function<QDateTime()> now);

} // namespace vesper::accountservice
