#pragma once

#include "browser/BrowserFocusedURLProviding.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesper {

class BrowserHub;

/// Why a focused tab could not be read.
struct BrowserFocusedURLFailure
{
    /// The browser did not answer in time.
    static constexpr qint64 kTimedOutErrorNumber = -1712;
    /// The browser has no connected extension, so the application may not read or steer it.
    static constexpr qint64 kNotAllowedErrorNumber = -1743;

    qint64 errorNumber = 0;
    std::optional<QString> details;

    /// The text shown to the user, naming the browser.
    QString message(const QString& browserName) const;

    bool operator==(const BrowserFocusedURLFailure&) const = default;
};

/// Reads a browser's focused tab from what its extension last reported through the hub, so a read never waits on
/// the browser. A supported browser without a connected extension reads as not allowed; a browser that has not
/// answered a request for its tab within a second, as timed out.
class BrowserFocusedURLProvider final : public BrowserFocusedURLProviding
{
public:
    /// How long a browser may take to answer a request for its focused tab.
    static constexpr double kAnswerTimeoutSeconds = 1.0;

    explicit BrowserFocusedURLProvider(std::shared_ptr<BrowserHub> hub);

    bool isSupportedBrowser(const QString& bundleIdentifier) const override;
    std::optional<QString> focusedURL(const platform::RunningApplication& application) override;
    /// The last failure's text, naming the browser by the application's name, else its bundle identifier, else
    /// "browser".
    std::optional<QString> lastFailure() const override;

    /// The failure of the last read itself.
    const std::optional<BrowserFocusedURLFailure>& lastFailureDetails() const { return m_lastFailure; }
    /// The connection the last read answered from, if it found one.
    std::optional<quint64> lastConnection() const { return m_lastConnection; }
    const std::shared_ptr<BrowserHub>& hub() const { return m_hub; }

private:
    std::shared_ptr<BrowserHub> m_hub;
    std::optional<BrowserFocusedURLFailure> m_lastFailure;
    QString m_lastFailureBrowserName;
    std::optional<quint64> m_lastConnection;
};

} // namespace vesper
