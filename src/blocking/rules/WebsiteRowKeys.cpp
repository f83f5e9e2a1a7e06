/*
 * Converts website targets between typed text and the keys stored in website rows. A keyword is
 * cleaned first, then percent-encoded into a host-shaped key, so hosts and keywords can share one
 * list of strings. Decoding strips the frame and sends the text through the same cleaning as typed
 * input, so both ways yield one form. The functions keep no state and report unusable input as an
 * empty optional.
 */
#include "blocking/rules/WebsiteRowKeys.h"

#include "platform/PercentDecoding.h"
#include "tracking/HostText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <utility>

namespace vesper {

namespace {

/// Lower-cased, trimmed, inner white space collapsed; nothing when empty or a URL.
std::optional<QString> collapsedKeyword(const QString& text)
{
    const QString lowered = text.trimmed().toLower();
    QStringList words;
    QString word;
    for (const QChar c : lowered) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    // The loop stores a word only when white space follows it, and the text is trimmed, so the
    // last word has to be added here.
    if (!word.isEmpty())
        words.append(word);
    const QString joined = words.join(u' ');
    if (joined.isEmpty() || joined.contains(QLatin1String("://")))
        return std::nullopt;
    return joined;
}

/// User-perceived characters (grapheme clusters).
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder returns -1 once it is past the last boundary, which ends the loop; empty text
    // counts as 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isAsciiLetterOrDigit(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

} // namespace

std::optional<QString> normalizedURLKeyword(const QString& text, std::optional<qsizetype> maximumLength)
{
    std::optional<QString> keyword = collapsedKeyword(text);
    // The limit applies after collapsing and counts visible characters, not UTF-16 units, so an
    // emoji stored as a surrogate pair uses up one character.
    if (keyword && maximumLength && characterCount(*keyword) > *maximumLength)
        return std::nullopt;
    return keyword;
}

QString encodeKeywordPseudoHost(const QString& keyword)
{
    QString encoded;
    for (const char byte : keyword.toUtf8()) {
        // Works on UTF-8 bytes, not on QChars: "c++ é" becomes "c%2B%2B%20%C3%A9". The cast to
        // uchar keeps bytes above 0x7F from being formatted as negative numbers.
        if (isAsciiLetterOrDigit(byte))
            encoded.append(QLatin1Char(byte));
        else
            encoded.append(QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper());
    }
    return kKeywordPseudoHostPrefix + encoded + kKeywordPseudoHostSuffix;
}

std::optional<QString> decodeKeywordPseudoHost(const QString& host, std::optional<qsizetype> maximumLength)
{
    if (!host.startsWith(kKeywordPseudoHostPrefix) || !host.endsWith(kKeywordPseudoHostSuffix))
        return std::nullopt;
    // The prefix holds no dot and the suffix starts with one, so the two cannot overlap and the
    // length computed here is never negative.
    const QString encoded = host.mid(kKeywordPseudoHostPrefix.size(),
                                     host.size() - kKeywordPseudoHostPrefix.size() - kKeywordPseudoHostSuffix.size());
    return normalizedURLKeyword(platform::percentDecoded(encoded).value_or(encoded), maximumLength);
}

std::optional<QString> normalizedBlockingHost(const QString& text)
{
    QString host = trimmedOfSpaceThenDots(text).toLower();
    if (host.isEmpty())
        return std::nullopt;
    if (host.startsWith(QLatin1String("www.")) && host.size() >= 5)
        host.remove(0, 4);
    return host;
}

} // namespace vesper
