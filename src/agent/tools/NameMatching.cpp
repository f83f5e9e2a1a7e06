/*
 * Scores how closely existing group names resemble a proposed one, filters generic words out of
 * keyword lists, and compares names in the locale's order. Names pass through fuzzyNormalizedName
 * before fuzzyTokens, because the token split relies on the spaces that normalisation leaves. The
 * score adds up whole-name overlap and shared words, and equal scores fall back to
 * compareLocalized. Calls share nothing but the constant stop words and one collator per thread.
 */
#include "agent/tools/NameMatching.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "tracker/AppUsageTracker.h"

#include <QCollator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vesper::agent::tools {

namespace {

// Compared with the whole normalised keyword: "news" is dropped, "newsroom" is not. An entry must
// be spelled as normalizedURLKeyword returns it, or it never matches.
const QSet<QString> kStopWords{
    QStringLiteral("social"),   QStringLiteral("media"),    QStringLiteral("video"),        QStringLiteral("videos"),
    QStringLiteral("music"),    QStringLiteral("news"),     QStringLiteral("chat"),         QStringLiteral("messaging"),
    QStringLiteral("google"),   QStringLiteral("search"),   QStringLiteral("web"),          QStringLiteral("website"),
    QStringLiteral("websites"), QStringLiteral("internet"), QStringLiteral("online"),       QStringLiteral("work"),
    QStringLiteral("study"),    QStringLiteral("focus"),    QStringLiteral("productivity"), QStringLiteral("app"),
    QStringLiteral("apps"),     QStringLiteral("site"),     QStringLiteral("sites"),
};

} // namespace

QString fuzzyNormalizedName(const QString& text)
{
    QStringList pieces;
    QString current;
    for (const QChar character : text.toLower().trimmed()) {
        if (character.isLetterOrNumber()) {
            current.append(character);
        } else if (!current.isEmpty()) {
            pieces.append(current);
            current.clear();
        }
    }
    // A text ending in a letter or digit leaves its last word here, as the loop stores a word when
    // it meets a separator.
    if (!current.isEmpty())
        pieces.append(current);
    return pieces.join(u' ');
}

QStringList fuzzyTokens(const QString& normalizedName)
{
    QStringList tokens;
    for (const QString& word : normalizedName.split(u' ', Qt::SkipEmptyParts)) {
        if (word.size() >= 2)
            tokens.append(word);
    }
    return tokens;
}

QList<AppGroup> fuzzyMatchingGroups(const QString& proposedName, const AppUsageTracker& tracker, int limit)
{
    const QString proposal = fuzzyNormalizedName(proposedName);
    const QStringList proposalTokens = fuzzyTokens(proposal);
    if (proposal.isEmpty() || proposalTokens.isEmpty())
        return {};
    // A word repeated in the proposal scores once.
    QSet<QString> distinctTokens(proposalTokens.cbegin(), proposalTokens.cend());
    struct Scored
    {
        AppGroup group;
        int score;
    };
    QList<Scored> matches;
    for (const AppGroup& group : tracker.appGroups()) {
        const QString name = fuzzyNormalizedName(group.name);
        const QStringList tokens = fuzzyTokens(name);
        if (name.isEmpty() || name.compare(proposal, Qt::CaseInsensitive) == 0 || tokens.isEmpty())
            continue;
        // With the proposal "social apps", the group "social media" gets 30 for the shared word
        // and 10 for the leading one, 40 in total, and is kept. For "deep work", the group "work
        // music" gets 30 and is dropped.
        int score = name.contains(proposal) || proposal.contains(name) ? 110 : 0;
        for (const QString& token : distinctTokens) {
            if (tokens.contains(token))
                score += 30;
        }
        if (tokens.contains(proposalTokens.first()))
            score += 10;
        if (name.startsWith(proposal) || proposal.startsWith(name))
            score += 18;
        if (score >= 40)
            matches.append({group, score});
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return compareLocalized(a.group.name, b.group.name) < 0;
    });
    QList<AppGroup> groups;
    // A negative length would make mid() return the whole list, so it becomes 0.
    for (const Scored& match : matches.mid(0, std::max(limit, 0)))
        groups.append(match.group);
    return groups;
}

QStringList meaningfulKeywords(const QStringList& keywords, int limit)
{
    QStringList taken;
    if (limit < 1)
        return taken;
    for (const QString& keyword : keywords) {
        const std::optional<QString> normalized = normalizedURLKeyword(keyword);
        if (!normalized || kStopWords.contains(*normalized) || taken.contains(*normalized))
            continue;
        taken.append(*normalized);
        // Checked after appending, which is why a limit below 1 has to return earlier.
        if (taken.size() >= limit)
            break;
    }
    return taken;
}

int compareLocalized(const QString& a, const QString& b)
{
    // Building a collator for every comparison of a sort would be costly, and a QCollator must not
    // be shared between threads unguarded.
    thread_local QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(a, b);
}

} // namespace vesper::agent::tools
