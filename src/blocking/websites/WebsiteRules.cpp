#include "blocking/websites/WebsiteRules.h"

#include "model/SortOrders.h"
#include "tracking/HostText.h"
#include "tracking/WebsiteAddress.h"

#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace vesper {

namespace {

constexpr qsizetype kMaximumKeywordLength = 100;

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
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isAsciiLetterOrDigit(char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

int hexDigitValue(char byte)
{
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}


/// Any Unicode scalar of the span is a letter, a mark or a number.
bool holdsAlphanumeric(QStringView span)
{
    for (const char32_t scalar : span.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar))
            return true;
    }
    return false;
}

bool containsAsWord(const QString& rawText, const QString& rawKeyword)
{
    // Canonically equivalent spellings must match, so both sides are compared in one normal form.
    const QString text = rawText.normalized(QString::NormalizationForm_C);
    const QString keyword = rawKeyword.normalized(QString::NormalizationForm_C);
    if (keyword.isEmpty())
        return false;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(keyword, from, Qt::CaseSensitive);
        if (start < 0)
            return false;
        const qsizetype end = start + keyword.size();

        bool alphanumericBefore = false;
        if (start > 0) {
            characters.setPosition(start);
            const qsizetype previous = characters.toPreviousBoundary();
            alphanumericBefore = holdsAlphanumeric(QStringView(text).mid(previous, start - previous));
        }
        bool alphanumericAfter = false;
        if (end < text.size()) {
            characters.setPosition(end);
            qsizetype next = characters.toNextBoundary();
            if (next < 0)
                next = text.size();
            alphanumericAfter = holdsAlphanumeric(QStringView(text).mid(end, next - end));
        }
        if (!alphanumericBefore && !alphanumericAfter)
            return true;

        // Overlapping occurrences count too: go on one character after this one's start.
        characters.setPosition(start);
        const qsizetype next = characters.toNextBoundary();
        from = next > start ? next : start + 1;
    }
}

template <typename Row> bool isInForce(const Row& row, Date now)
{
    return row.blockedUntil > now;
}

QStringList uniqueAscending(const QStringList& texts)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& text : texts) {
        if (!seen.contains(text)) {
            seen.insert(text);
            unique.append(text);
        }
    }
    sortPlainStrings(unique);
    return unique;
}

} // namespace

std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '%') {
            bytes.append(utf8.at(i));
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = hexDigitValue(utf8.at(i + 1));
        const int low = hexDigitValue(utf8.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QString> normalizedURLKeyword(const QString& text)
{
    std::optional<QString> keyword = collapsedKeyword(text);
    if (keyword && characterCount(*keyword) > kMaximumKeywordLength)
        return std::nullopt;
    return keyword;
}

std::optional<QString> normalizedControllerKeyword(const QString& text)
{
    return collapsedKeyword(text);
}

QString encodeKeywordPseudoHost(const QString& keyword)
{
    QString encoded;
    for (const char byte : keyword.toUtf8()) {
        if (isAsciiLetterOrDigit(byte))
            encoded.append(QLatin1Char(byte));
        else
            encoded.append(QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper());
    }
    return kKeywordPseudoHostPrefix + encoded + kKeywordPseudoHostSuffix;
}

std::optional<QString> decodeKeywordPseudoHost(const QString& host, KeywordNormalizer normalizer)
{
    if (!host.startsWith(kKeywordPseudoHostPrefix) || !host.endsWith(kKeywordPseudoHostSuffix))
        return std::nullopt;
    const QString encoded = host.mid(kKeywordPseudoHostPrefix.size(),
                                     host.size() - kKeywordPseudoHostPrefix.size() - kKeywordPseudoHostSuffix.size());
    return normalizer(percentDecoded(encoded).value_or(encoded));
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

bool containsKeywordAsWord(const QString& text, const std::optional<QString>& decodedText, const QString& keyword)
{
    if (keyword.isEmpty())
        return false;
    const auto plusAsSpace = [](const QString& value) { return QString(value).replace(u'+', u' '); };
    if (containsAsWord(text, keyword))
        return true;
    if (const QString spaced = plusAsSpace(text); spaced != text && containsAsWord(spaced, keyword))
        return true;
    if (!decodedText)
        return false;
    if (containsAsWord(*decodedText, keyword))
        return true;
    const QString spaced = plusAsSpace(*decodedText);
    return spaced != *decodedText && containsAsWord(spaced, keyword);
}

QStringList websiteBlockingHosts(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now)
{
    QStringList hosts;
    for (const BlockedWebsite& row : rows) {
        if (!isInForce(row, now))
            continue;
        // Keywords are gathered on their own; a pseudo-host that holds no valid keyword goes on as a host.
        if (decodeKeywordPseudoHost(row.host, normalizedURLKeyword))
            continue;
        if (row.host == kAdultSitesPseudoHost || isOwnWebsiteHost(row.host))
            continue;
        if (exemptions.hosts.contains(row.host.toLower()))
            continue;
        hosts.append(row.host);
    }
    return uniqueAscending(hosts);
}

QStringList websiteBlockingKeywords(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now)
{
    QStringList keywords;
    for (const BlockedWebsite& row : rows) {
        if (!isInForce(row, now))
            continue;
        const std::optional<QString> keyword = decodeKeywordPseudoHost(row.host, normalizedURLKeyword);
        if (keyword && !exemptions.keywords.contains(keyword->toLower()))
            keywords.append(*keyword);
    }
    return uniqueAscending(keywords);
}

bool websiteBlockingIncludesAdultSites(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now)
{
    if (exemptions.hosts.contains(kAdultSitesPseudoHost))
        return false;
    return std::ranges::any_of(
        rows, [&](const BlockedWebsite& row) { return isInForce(row, now) && row.host == kAdultSitesPseudoHost; });
}

QString WebsiteRuleSet::fingerprint() const
{
    return QStringLiteral("blocked-hosts:") + hosts.join(u'|') + QStringLiteral("|blocked-keywords:") +
           keywords.join(u'|') + QStringLiteral("|allow:") + QStringLiteral("|adult:") +
           (includesAdultSites ? QStringLiteral("true") : QStringLiteral("false"));
}

WebsiteRuleSet websiteRuleSet(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now)
{
    return WebsiteRuleSet{
        .hosts = websiteBlockingHosts(rows, exemptions, now),
        .keywords = websiteBlockingKeywords(rows, exemptions, now),
        .includesAdultSites = websiteBlockingIncludesAdultSites(rows, exemptions, now),
    };
}

} // namespace vesper
