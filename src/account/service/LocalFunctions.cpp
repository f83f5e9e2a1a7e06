/*
 * Makes the handler that takes posted feedback and appends it to a local file. The handler checks
 * the body, swaps the sender fields for what the caller's token says, stamps the time and writes
 * the line. The path and clock are moved into the lambda, so it holds its own copies for as long
 * as it lives.
 */
#include "account/service/LocalFunctions.h"

#include "account/service/AccountStore.h"
#include "platform/Logging.h"

#include <QJsonDocument>
#include <QtDebug>

namespace vesper::accountservice {

AccountService::FunctionHandler feedbackToFile(QString path, std::function<QDateTime()> now)
{
    return [path = std::move(path), now = std::move(now)](const AccountService::RecordedRequest& request) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        // Gives an empty object when parsing failed or the body is an array, so reading it before
        // the checks below does no harm.
        const QJsonObject feedback = document.object();
        if (error.error != QJsonParseError::NoError || !document.isObject() ||
            !feedback.value(QStringLiteral("message")).isString() ||
            !feedback.value(QStringLiteral("category")).isString())
            return AccountService::Reply::json(
                400, {{QStringLiteral("message"), QStringLiteral("Feedback needs a category and a message.")}});
        QJsonObject entry = feedback;
        // Who sent it is what the token says, never what the body claims: someone can follow up only with that.
        entry.remove(QStringLiteral("user_id"));
        entry.remove(QStringLiteral("email"));
        if (request.caller) {
            entry.insert(QStringLiteral("user_id"), request.caller->id);
            if (feedback.value(QStringLiteral("include_email")).toBool() && request.caller->email)
                entry.insert(QStringLiteral("email"), *request.caller->email);
        }
        // Replaces any received_at the body brought along.
        entry.insert(QStringLiteral("received_at"), now().toUTC().toString(Qt::ISODate));
        // Compact JSON has no line breaks and escapes those inside strings, so one entry stays one
        // line. A returned value is the problem; none means the line was written.
        if (const std::optional<QString> problem =
                appendPrivateLine(path, QJsonDocument(entry).toJson(QJsonDocument::Compact))) {
            qCWarning(logging::account).noquote() << *problem;
            return AccountService::Reply::json(
                500, {{QStringLiteral("message"), QStringLiteral("The feedback could not be kept.")}});
        }
        return AccountService::Reply::json(200, {});
    };
}

} // namespace vesper::accountservice
