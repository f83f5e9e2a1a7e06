#pragma once

#include "account/service/AccountService.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace vesper::accountservice {

/// Keeps each piece of feedback as one JSON line in the file (owner-only), stamped with the time it came.
AccountService::FunctionHandler feedbackToFile(QString path, std::function<QDateTime()> now);

} // namespace vesper::accountservice
