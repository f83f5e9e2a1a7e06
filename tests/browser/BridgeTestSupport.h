#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QThread>

#include <functional>

namespace vesper::test {

/// Runs the event loop until the condition holds or the time is up; returns the condition's last answer.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 5000)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

inline QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QJsonObject parsedJson(const QByteArray& message)
{
    return QJsonDocument::fromJson(message).object();
}

/// What the extension reports about the focused window; no tab id or URL when they are left out.
inline QJsonObject focusedURLReport(std::optional<qint64> tabId, std::optional<QString> url, bool windowFocused = true,
                                    const QString& engine = QStringLiteral("chromium"))
{
    QJsonObject report{{QStringLiteral("type"), QStringLiteral("focusedURL")},
                       {QStringLiteral("browser"), engine},
                       {QStringLiteral("windowFocused"), windowFocused}};
    if (tabId)
        report.insert(QStringLiteral("tabId"), *tabId);
    if (url)
        report.insert(QStringLiteral("url"), *url);
    return report;
}

inline QJsonObject setURLResult(qint64 requestId, bool ok, std::optional<QString> error = std::nullopt)
{
    QJsonObject result{{QStringLiteral("type"), QStringLiteral("setURLResult")},
                       {QStringLiteral("requestId"), requestId},
                       {QStringLiteral("ok"), ok}};
    if (error)
        result.insert(QStringLiteral("error"), *error);
    return result;
}

} // namespace vesper::test
