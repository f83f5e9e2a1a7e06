#pragma once

#include "account/SessionTokens.h"

#include <QObject>

#include <exception>
#include <optional>

namespace vesper::account {

/// The one token renewal under way, shared by every caller that needs a fresh token meanwhile.
class RefreshOperation : public QObject
{
    Q_OBJECT

public:
    explicit RefreshOperation(SessionTokens startedFrom) : m_startedFrom(std::move(startedFrom)) {}

    const SessionTokens& startedFrom() const { return m_startedFrom; }
    bool isDone() const { return m_done; }
    /// The new tokens; rethrows the renewal's failure.
    const SessionTokens& result() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_result;
    }

    void succeed(SessionTokens tokens)
    {
        m_result = std::move(tokens);
        finish();
    }
    void fail(std::exception_ptr error)
    {
        m_error = error;
        finish();
    }
    void cancel() { emit cancelRequested(); }

signals:
    void finished();
    void cancelRequested();

private:
    void finish()
    {
        m_done = true;
        emit finished();
    }

    SessionTokens m_startedFrom;
    std::optional<SessionTokens> m_result;
    std::exception_ptr m_error;
    bool m_done = false;
};

} // namespace vesper::account
