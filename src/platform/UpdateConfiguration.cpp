/*
 * Decides whether a feed address and a public key are fit for the update service.
 * updateConfigurationIssue runs the two checks in turn, feed first, and returns the text for the
 * first that fails. Both checks refuse an absent value, an empty one and one still holding "$(".
 * The feed check trims its input but the key check does not, so a key with a trailing line break
 * must go through trimmedInfoValue first.
 */
#include "platform/UpdateConfiguration.h"

#include <QUrl>

namespace vesper::platform {

namespace {

const QString kUnexpandedVariable = QStringLiteral("$(");

bool isBase64Character(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/' ||
           c == u'=';
}

} // namespace

bool isLoopbackIPv4(const QString& host)
{
    // Empty parts are kept so that "127..0.1" gives four parts and fails on the empty one.
    const QStringList octets = host.split(u'.', Qt::KeepEmptyParts);
    if (octets.size() != 4 || octets.first() != QStringLiteral("127"))
        return false;
    for (const QString& octet : octets) {
        if (octet.isEmpty())
            return false;
        // toUInt alone would also take a sign or surrounding white space, such as "+1".
        for (const QChar c : octet) {
            if (c < u'0' || c > u'9')
                return false;
        }
        bool ok = false;
        const uint value = octet.toUInt(&ok);
        if (!ok || value > 255)
            return false;
    }
    return true;
}

bool isLocalUpdateHost(const QString& host)
{
    const QString lower = host.toLower();
    // The leading dot keeps out names such as "notlocalhost".
    return lower == QStringLiteral("localhost") || lower.endsWith(QStringLiteral(".localhost")) ||
           lower == QStringLiteral("::1") || isLoopbackIPv4(lower);
}

bool isValidUpdateFeedURL(const std::optional<QString>& feed)
{
    if (!feed)
        return false;
    const QString trimmed = feed->trimmed();
    if (trimmed.isEmpty() || trimmed.contains(kUnexpandedVariable))
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || url.host().isEmpty())
        return false;
    if (scheme == QStringLiteral("http")) {
        if (!isLocalUpdateHost(url.host()))
            return false;
    } else if (scheme != QStringLiteral("https")) {
        return false;
    }
    return url.userName().isEmpty() && url.password().isEmpty();
}

std::optional<QByteArray> decodeUpdatePublicKey(const std::optional<QString>& key)
{
    if (!key || key->isEmpty() || key->contains(kUnexpandedVariable))
        return std::nullopt;
    // Any character outside the alphabet fails, inner white space included: nothing is skipped, and the padding
    // must be there.
    if (key->size() % 4 != 0)
        return std::nullopt;
    for (const QChar c : *key) {
        if (!isBase64Character(c))
            return std::nullopt;
    }
    // The alphabet check above makes toLatin1 lossless. A 32-byte key takes 44 characters, the
    // last one "=".
    const auto decoded = QByteArray::fromBase64Encoding(key->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QString> updateConfigurationIssue(const std::optional<QString>& feed, const std::optional<QString>& key)
{
    if (!isValidUpdateFeedURL(feed))
        return kUpdateFeedNotConfigured;
    if (!decodeUpdatePublicKey(key))
        return kUpdateSigningKeyNotConfigured;
    return std::nullopt;
}

std::optional<QString> trimmedInfoValue(const ApplicationInfoLookup& info, const QString& key)
{
    // An empty lookup function counts as no value, since calling it would throw. A value of white
    // space only comes back as an empty string, not as nothing.
    const std::optional<QString> value = info ? info(key) : std::nullopt;
    if (!value)
        return std::nullopt;
    return value->trimmed();
}

} // namespace vesper::platform
