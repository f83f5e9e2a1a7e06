/*
 * Reduces website rows to the hosts, keywords and adult-list flag that apply at one moment, and
 * tests whether a keyword stands alone in a text. websiteRuleSet() runs three independent passes
 * over the same rows, and each pass drops ended rows and what the break exemptions name. Nothing
 * is kept between calls, so a result goes stale once a row ends or an exemption changes.
 */
#include "blocking/websites/WebsiteRules.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "model/SortOrders.h"
#include "tracking/WebsiteAddress.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace vesper {

namespace {

/// Any Unicode scalar of the span is a letter, a mark or a number.
bool holdsAlphanumeric(QStringView span)
{
    // Read as whole code points, since a letter outside the basic plane is a surrogate pair whose
    // halves are no letters on their own.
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
            // The match may end inside a grapheme, as with keyword "x" in "x" plus a combining
            // acute accent, which has no composed form. The span is then the accent, a mark, and
            // the match is refused.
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
        // With keyword "a-a" in "xa-a-a", the match at 1 fails on the "x" before it. The search
        // goes on from 2 and finds the match at 3, which passes; going on from the first match's
        // end at 4 would miss it. The position moves forward each round, so the loop ends.
        const qsizetype next = characters.toNextBoundary();
        from = next > start ? next : start + 1;
    }
}

template <typename Row> bool isInForce(const Row& row, Date now)
{
    // A row whose end equals now is already over.
    return row.blockedUntil > now;
}

QStringList uniqueAscending(const QStringList& texts)
{
    // Texts are compared exactly, so spellings that differ only in case both stay.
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

bool containsKeywordAsWord(const QString& text, const std::optional<QString>& decodedText, const QString& keyword)
{
    if (keyword.isEmpty())
        return false;
    const auto plusAsSpace = [](const QString& value) { return QString(value).replace(u'+', u' '); };
    if (containsAsWord(text, keyword))
        return true;
    // Matters for keywords with a space: "red cat" is not in "q=red+cat" until the plus is
    // replaced. Without a plus both texts are equal and the second search is skipped.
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
        if (decodeKeywordPseudoHost(row.host))
            continue;
        if (row.host == kAdultSitesPseudoHost || isOwnWebsiteHost(row.host))
            continue;
        // Only the lookup is in lower case; the host is added as stored. The exemptions must
        // therefore hold lower-cased hosts to take effect.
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
        const std::optional<QString> keyword = decodeKeywordPseudoHost(row.host);
        if (keyword && !exemptions.keywords.contains(keyword->toLower()))
            keywords.append(*keyword);
    }
    return uniqueAscending(keywords);
}

bool websiteBlockingIncludesAdultSites(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now)
{
    // A break releases the whole list through its pseudo-host, in the same set as the released
    // real hosts.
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
    // All three passes get the same now, so they agree on which rows are in force.
    return WebsiteRuleSet{
        .hosts = websiteBlockingHosts(rows, exemptions, now),
        .keywords = websiteBlockingKeywords(rows, exemptions, now),
        .includesAdultSites = websiteBlockingIncludesAdultSites(rows, exemptions, now),
    };
}

} // namespace vesper
