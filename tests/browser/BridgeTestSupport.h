#pragma once

#include "browser/BrowserHub.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QThread>

#include <functional>
#include <optional>
#include <utility>

namespace vesper::test {

/// Runs the event loop until the condition holds or the time is up; returns the condition's last answer.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 5000)
{
    QDeadlineTimer deadline(scaledMilliseconds(timeoutMilliseconds));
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

/// The bridge's first message: the browser process it runs under.
inline QJsonObject hello(qint64 browserPid, const QString& executable)
{
    return {{QStringLiteral("type"), QStringLiteral("hello")},
            {QStringLiteral("browserPid"), browserPid},
            {QStringLiteral("browserExecutable"), executable}};
}

/// Stands in for a bridge's socket: keeps what the hub sends, until it is closed.
struct RecordingBridge
{
    QList<QJsonObject> sent;
    bool open = true;

    BrowserHub::MessageSender sender()
    {
        return [this](const QByteArray& message) {
            if (!open)
                return false;
            sent.append(parsedJson(message));
            return true;
        };
    }
    /// The setURL commands sent since the last call.
    QList<QJsonObject> takeSetURLCommands()
    {
        QList<QJsonObject> commands;
        for (const QJsonObject& message : std::exchange(sent, {})) {
            if (message.value(QStringLiteral("type")) == QStringLiteral("setURL"))
                commands.append(message);
        }
        return commands;
    }
};

} // namespace vesper::test
