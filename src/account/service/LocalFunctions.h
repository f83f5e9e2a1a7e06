#pragma once

#include "account/service/AccountService.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace vesper::accountservice {

/// The text with which the local service answers a request for the hosted model.
extern const QString kModelServiceMissingText;

/// Keeps each piece of feedback as one JSON line in the file (owner-only), stamped with the time it came.
AccountService::FunctionHandler feedbackToFile(QString path, std::function<QDateTime()> now);
/// Answers every model request with an error that says where the Block Agent's model lives; never a model reply.
AccountService::FunctionHandler modelServiceMissing();

} // namespace vesper::accountservice
