/*
 * Checks a typed e-mail address and asks the service to send a sign-in link to it. The check cuts
 * the text into user-perceived characters, splits these at "@" and then at ".", and tests the
 * lengths and labels of the pieces. The session's sendMagicLink opens the callback wait before it
 * sends the request and closes it again if sending fails. A successful send does not sign anyone
 * in: that happens later, when the link comes back through handleAuthCallback.
 */
#include "account/MagicLink.h"

#include "account/AuthErrors.h"
#include "account/AuthSessionManager.h"
#include "account/ServiceTransport.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vesper::account {

namespace {

/// The user-perceived characters of the text.
QStringList graphemeClusters(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The end of the text counts as a boundary, so the last cluster is included before -1 ends the
    // loop. An "e" followed by a combining accent gives one entry, and empty text gives none.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

/// Splits at every cluster that is exactly the separator, keeping empty pieces.
QList<QStringList> splitClusters(const QStringList& clusters, const QString& separator)
{
    // Starts with one empty piece, so last() is valid from the first cluster on and n separators
    // give n + 1 pieces: "a..b" split at "." gives "a", an empty piece and "b".
    QList<QStringList> pieces{{}};
    for (const QString& cluster : clusters) {
        if (cluster == separator)
            pieces.append(QStringList());
        else
            pieces.last().append(cluster);
    }
    return pieces;
}

bool isWhiteSpaceOrControl(char32_t scalar)
{
    if (scalar == 0x09 || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85)
        return true;
    // The format category covers invisible characters such as the zero-width space, which would
    // make two different addresses look alike.
    switch (QChar::category(scalar)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

/// A letter or a number of any script (judged by the cluster's first scalar, marks following it), or "-".
bool isLabelCharacter(const QString& cluster)
{
    if (cluster == u"-")
        return true;
    // An empty cluster yields 0 here, which is neither a letter nor a number.
    const char32_t first = cluster.toUcs4().value(0);
    return QChar::isLetter(first) || QChar::isNumber(first);
}

bool isValidDomainLabel(const QStringList& label)
{
    // The emptiness test must come first, as first() and last() need an element. It also refuses
    // domains with a leading, trailing or doubled dot, which leave an empty label.
    if (label.isEmpty() || label.first() == u"-" || label.last() == u"-")
        return false;
    return std::all_of(label.begin(), label.end(), isLabelCharacter);
}

} // namespace

bool isValidEmailAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QStringList clusters = graphemeClusters(trimmed);
    if (clusters.size() > 254)
        return false;
    // Tested scalar by scalar rather than by cluster, since a cluster can hold a format character
    // behind its first scalar, where isLabelCharacter does not look.
    const QList<uint> scalars = trimmed.toUcs4();
    if (std::any_of(scalars.begin(), scalars.end(), [](uint scalar) { return isWhiteSpaceOrControl(scalar); }))
        return false;

    const QList<QStringList> parts = splitClusters(clusters, QStringLiteral("@"));
    // Exactly two pieces means exactly one "@"; none gives one piece, and two give three.
    if (parts.size() != 2)
        return false;
    const QStringList& local = parts[0];
    const QStringList& domain = parts[1];
    if (local.isEmpty() || local.size() > 64 || domain.size() > 253)
        return false;
    // A domain without a dot, such as "localhost", gives a single label and is refused.
    const QList<QStringList> labels = splitClusters(domain, QStringLiteral("."));
    return labels.size() >= 2 && std::all_of(labels.begin(), labels.end(), isValidDomainLabel);
}

QCoro::Task<> AuthSessionManager::sendMagicLink()
{
    // Trimmed here as well, because the validity check trims only its own copy and this text is
    // what gets sent.
    const QString address = m_emailInput.trimmed().toLower();
    if (!isConfigured()) {
        setStatusMessage(QStringLiteral("Auth is not configured."));
        co_return;
    }
    if (!isValidEmailAddress(address)) {
        setStatusMessage(QStringLiteral("Enter a valid email first."));
        co_return;
    }
    setBusy(true);
    setState(AuthState::signingIn());

    const ServiceRequest request = magicLinkRequest(m_config, address);
    if (!request.url.isValid()) {
        setStatusMessage(QStringLiteral("Unable to prepare magic link request."));
        // Busy and signingIn are already set, so this early exit has to undo them too.
        endMagicLinkAttempt();
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    // From the request on: the service may deliver the link before its reply is back.
    awaitCallback();
    QString outcome;
    bool sent = false;
    try {
        const ServiceReply reply = co_await m_transport->send(request);
        if (!*alive)
            co_return;
        sent = reply.isSuccess();
        if (sent) {
            outcome = QStringLiteral("Magic link sent to ") + address +
                      QStringLiteral(". Open it on this computer to continue.");
        } else {
            outcome = authErrorMessage(reply.body, reply.statusCode);
        }
    } catch (const AuthError&) {
        // What came back was not HTTP.
        outcome = QStringLiteral("Magic link request failed.");
    } catch (const DescribedError& error) {
        outcome = QStringLiteral("Magic link request failed: ") + error.description();
    }
    if (!*alive)
        co_return;
    // A failed request closes the wait opened above, so a late callback is ignored; after a
    // successful one the wait stays open until its time runs out.
    if (!sent)
        m_callbackAwaitedUntil.reset();
    setStatusMessage(outcome);
    endMagicLinkAttempt();
}

// Runs after success as well: the state returns to signed out while the link is on its way, and
// the callback is still accepted because that depends on m_callbackAwaitedUntil and not on the
// state.
void AuthSessionManager::endMagicLinkAttempt()
{
    setBusy(false);
    // A callback that signed the user in meanwhile stays signed in.
    if (m_state.kind == AuthState::Kind::signingIn)
        setState(AuthState::signedOut());
}

} // namespace vesper::account
