/*
 * Turns a browser tab failure into a sentence for the user, once for reading a tab and once for
 * redirecting it. Timeouts and a missing extension have fixed sentences; a general failure appends
 * the reported details when there are some.
 */
#include "blocking/websites/BrowserTabTexts.h"

namespace vesper {

namespace {

QString trimmedDetails(const platform::BrowserTabFailure& failure)
{
    // Missing details and details of white space alone both come out empty, so the callers need a
    // single test.
    return failure.details.value_or(QString()).trimmed();
}

} // namespace

QString browserReadFailureText(const platform::BrowserTabFailure& failure, const QString& browserName)
{
    using Reason = platform::BrowserTabFailure::Reason;
    switch (failure.reason) {
    case Reason::timedOut:
        return QStringLiteral("Reading the active tab in %1 timed out.").arg(browserName);
    case Reason::extensionMissing:
        return QStringLiteral("Install and turn on the Vesperan browser extension in %1 to enable website tracking "
                              "and blocking.")
            .arg(browserName);
    case Reason::failed:
        break;
    }
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2" inside the browser name would be taken for a marker.
    if (const QString details = trimmedDetails(failure); !details.isEmpty())
        return QStringLiteral("Reading the active tab in %1 failed: %2").arg(browserName, details);
    return QStringLiteral("Reading the active tab in %1 failed.").arg(browserName);
}

QString redirectFailureText(const platform::BrowserTabFailure& failure, const QString& browserName)
{
    using Reason = platform::BrowserTabFailure::Reason;
    switch (failure.reason) {
    case Reason::timedOut:
        return QStringLiteral("Website redirect timed out while controlling ") + browserName + u'.';
    case Reason::extensionMissing:
        return QStringLiteral("Install and turn on the Vesperan browser extension in ") + browserName +
               QStringLiteral(" to enable website blocking.");
    case Reason::failed:
        break;
    }
    // Plain concatenation leaves percent signs in the name or details untouched. The details end
    // the sentence as they stand; a full stop is added only when there are none.
    if (const QString details = trimmedDetails(failure); !details.isEmpty())
        return QStringLiteral("Website redirect failed in ") + browserName + QStringLiteral(": ") + details;
    return QStringLiteral("Website redirect failed in ") + browserName + u'.';
}

} // namespace vesper
