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
        const QJsonObject feedback = document.object();
        if (error.error != QJsonParseError::NoError || !document.isObject() ||
            !feedback.value(QStringLiteral("message")).isString() ||
            !feedback.value(QStringLiteral("category")).isString())
            return AccountService::Reply::json(
                400, {{QStringLiteral("message"), QStringLiteral("Feedback needs a category and a message.")}});
        QJsonObject entry = feedback;
        entry.insert(QStringLiteral("received_at"), now().toUTC().toString(Qt::ISODate));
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
