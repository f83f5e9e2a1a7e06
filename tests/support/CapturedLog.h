#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <algorithm>

namespace vesper::test {

/// Switches debug lines on by the rules given (all of Vesperan's by default) and keeps every line written while it
/// lives, with its category. One at a time.
class CapturedLog
{
public:
    struct Line
    {
        QString category;
        QString text;
    };

    explicit CapturedLog(const QString& rules = QStringLiteral("vesper.*.debug=true"))
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&CapturedLog::keep);
        QLoggingCategory::setFilterRules(rules);
    }
    ~CapturedLog()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QList<Line> lines() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_lines;
    }
    /// Some line of the category holds every one of the parts.
    bool holds(const QString& category, const QStringList& parts) const
    {
        const QList<Line> written = lines();
        return std::ranges::any_of(written, [&](const Line& line) {
            return line.category == category &&
                   std::ranges::all_of(parts, [&](const QString& part) { return line.text.contains(part); });
        });
    }
    /// Every line, one per row, for a failure's message.
    QString text() const
    {
        QString all;
        for (const Line& line : lines())
            all += line.category + QStringLiteral(": ") + line.text + u'\n';
        return all;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (CapturedLog* log = s_current) {
            const QMutexLocker locker(&log->m_mutex);
            log->m_lines.append({QString::fromUtf8(context.category ? context.category : "default"), text});
        }
    }

    static inline CapturedLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};

} // namespace vesper::test
