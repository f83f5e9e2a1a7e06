/*
 * Turns the loosely written arguments of a tool call into checked values, and outcomes into JSON
 * text. Short references are not stored: the functions that hand them out and the resolvers that
 * read them back both derive them from the tracker's current lists, so the two sides agree as long
 * as those lists hold the same ids. Input that cannot be read comes back as an empty optional or
 * list, which leaves the refusal to the caller. Name matching goes from strict to loose:
 * resolveGroup settles on one group, while fuzzyMatchingGroups ranks groups that are merely
 * similar.
 */
#include "agent/tools/ToolConventions.h"

#include "agent/AgentJson.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "model/Calendar.h"
#include "model/RawValue.h"
#include "tracker/AppUsageTracker.h"

#include <QCollator>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vesper::agent::tools {

namespace {

// Looked up by exact match against what normalizedURLKeyword returns, so an entry must be written
// in that normalised form to have an effect. The whole keyword has to match: "music" is dropped,
// but a longer keyword that contains it is kept.
const QSet<QString> kStopWords{
    QStringLiteral("social"),   QStringLiteral("media"),    QStringLiteral("video"),        QStringLiteral("videos"),
    QStringLiteral("music"),    QStringLiteral("news"),     QStringLiteral("chat"),         QStringLiteral("messaging"),
    QStringLiteral("google"),   QStringLiteral("search"),   QStringLiteral("web"),          QStringLiteral("website"),
    QStringLiteral("websites"), QStringLiteral("internet"), QStringLiteral("online"),       QStringLiteral("work"),
    QStringLiteral("study"),    QStringLiteral("focus"),    QStringLiteral("productivity"), QStringLiteral("app"),
    QStringLiteral("apps"),     QStringLiteral("site"),     QStringLiteral("sites"),
};

// Counted in grapheme clusters, not in QChars, so the cut text can be longer than 240 UTF-16
// units.
constexpr int kRecommendationMessageLength = 240;

// Without the hyphens an id is exactly 32 digits, which is why the reference lengths in
// makeShortRefs stop at 32.
QString hexDigits(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).remove(u'-').toUpper();
}

/// Folded for a search that ignores letter case and diacritics: decomposed, combining marks dropped.
QString searchFolded(const QString& text)
{
    // Form D splits "é" into "e" and a combining accent. Dropping the accent lets "cafe" find
    // "Café".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing)
            folded.append(character);
    }
    return folded.toCaseFolded();
}

} // namespace

QString toolResult(const QJsonObject& object)
{
    return writeSortedJson(object);
}

// The length is that of the name as passed, so the caller trims first. Exactly 100 UTF-16 units
// still pass.
std::optional<QString> groupNameLengthError(const QString& name, const QString& key)
{
    if (name.size() <= kMaximumGroupNameLength)
        return std::nullopt;
    return key + QStringLiteral(" is too long: a group name has at most %1 characters.").arg(kMaximumGroupNameLength);
}

std::optional<QString> targetCountError(qsizetype count, const QString& tool)
{
    if (count <= kMaximumTargetsPerCall)
        return std::nullopt;
    return QStringLiteral("Too many targets for one %1 call: at most %2 apps, websites and keywords together.")
        .arg(tool)
        .arg(kMaximumTargetsPerCall);
}

QString failureResult(const QString& message)
{
    return toolResult({{QStringLiteral("success"), false}, {QStringLiteral("error"), message}});
}

QString stagedResult(const QJsonObject& result, const std::function<void()>& stage)
{
    // The text is made before the stage runs, because the effects of staging could not be taken
    // back here if serialisation then failed.
    const QString text = toolResult(result);
    if (text != kSerializationFailedText)
        stage();
    return text;
}

QHash<QUuid, QString> makeShortRefs(const QList<QUuid>& ids, const QString& prefix)
{
    // Duplicates must go first. An id listed twice would count its own digits twice, never look
    // unique, and end up with the full 32-digit form.
    QList<QUuid> unresolved;
    for (const QUuid& id : ids) {
        if (!unresolved.contains(id))
            unresolved.append(id);
    }
    QHash<QUuid, QString> refs;
    for (int length = 8; length <= 32 && !unresolved.isEmpty(); length += 4) {
        // All prefixes are counted before any reference is given out, so both ids of a clashing
        // pair move on to the longer form. Ids starting 1A2B3C4D5E6F and 1A2B3C4D7788 tie at 8
        // digits and are told apart at 12.
        QHash<QString, int> counts;
        for (const QUuid& id : unresolved)
            ++counts[hexDigits(id).left(length)];
        QList<QUuid> stillUnresolved;
        for (const QUuid& id : unresolved) {
            const QString digits = hexDigits(id).left(length);
            if (counts.value(digits) == 1)
                refs.insert(id, prefix + u'_' + digits);
            else
                stillUnresolved.append(id);
        }
        unresolved = stillUnresolved;
    }
    for (const QUuid& id : unresolved)
        refs.insert(id, prefix + u'_' + hexDigits(id));
    return refs;
}

QString fallbackRef(const QUuid& id, const QString& prefix)
{
    return prefix + u'_' + hexDigits(id).left(8);
}

QHash<QUuid, QString> groupRefs(const AppUsageTracker& tracker)
{
    QList<QUuid> ids;
    for (const AppGroup& group : tracker.appGroups())
        ids.append(group.id);
    return makeShortRefs(ids, QStringLiteral("grp"));
}

QHash<QUuid, QString> blockRefs(const AppUsageTracker& tracker)
{
    // Both kinds of block go into one list because uniqueness is checked only within a single
    // makeShortRefs call. Two separate calls with the same prefix could give one reference to two
    // blocks.
    QList<QUuid> ids;
    for (const SessionBlock& block : tracker.sessionBlocks())
        ids.append(block.id);
    for (const RecurringBlock& block : tracker.recurringBlocks())
        ids.append(block.id);
    return makeShortRefs(ids, QStringLiteral("blk"));
}

QString groupRef(const AppUsageTracker& tracker, const QUuid& id)
{
    // Builds the references of all groups to read one, so code that loops over groups does better
    // to call groupRefs once.
    return groupRefs(tracker).value(id, fallbackRef(id, QStringLiteral("grp")));
}

std::optional<AppGroup> resolveGroup(const std::optional<QString>& groupID, const std::optional<QString>& groupRef,
                                     const std::optional<QString>& groupName, const AppUsageTracker& tracker)
{
    const QList<AppGroup>& groups = tracker.appGroups();
    if (groupID) {
        // Text that is not a UUID parses to the null id, which is skipped so that the reference
        // and the name still get their turn.
        const QUuid id = QUuid::fromString(*groupID);
        if (!id.isNull()) {
            for (const AppGroup& group : groups) {
                if (group.id == id)
                    return group;
            }
        }
    }
    const QString ref = groupRef.value_or(QString()).trimmed();
    if (!ref.isEmpty()) {
        const QHash<QUuid, QString> refs = groupRefs(tracker);
        for (const AppGroup& group : groups) {
            // Whole references are compared, not prefixes, so one with fewer or more digits than
            // the current form does not match.
            if (refs.value(group.id).compare(ref, Qt::CaseInsensitive) == 0)
                return group;
        }
    }
    const QString name = groupName.value_or(QString()).trimmed();
    // An empty name has to stop here: every string contains the empty string, so the loose search
    // below would return the first group.
    if (name.isEmpty())
        return std::nullopt;
    // The exact pass covers all groups before the loose one starts. "Games" therefore finds the
    // group "Games" even when "Video Games" comes earlier in the list.
    for (const AppGroup& group : groups) {
        if (group.name.compare(name, Qt::CaseInsensitive) == 0)
            return group;
    }
    const QString foldedName = searchFolded(name);
    // When several names contain the text, the first in the tracker's order wins.
    for (const AppGroup& group : groups) {
        if (searchFolded(group.name).contains(foldedName))
            return group;
    }
    return std::nullopt;
}

std::optional<QUuid> resolveBlockID(const std::optional<QString>& blockID, const std::optional<QString>& blockRef,
                                    const AppUsageTracker& tracker)
{
    // An id that parses ends the search at once, even if blockRef names a different block. The
    // caller has to check that the block exists.
    if (blockID) {
        const QUuid id = QUuid::fromString(*blockID);
        if (!id.isNull())
            return id;
    }
    const QString ref = blockRef.value_or(QString()).trimmed();
    if (ref.isEmpty())
        return std::nullopt;
    const QHash<QUuid, QString> refs = blockRefs(tracker);
    // The hash has no fixed order, but the references are distinct, so the order cannot change the
    // result.
    for (auto it = refs.cbegin(); it != refs.cend(); ++it) {
        if (it.value().compare(ref, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return std::nullopt;
}

QString fuzzyNormalizedName(const QString& text)
{
    QStringList pieces;
    QString current;
    // "YouTube & Chill!" becomes "youtube chill". The test is made per UTF-16 unit, so an emoji
    // acts as a separator.
    for (const QChar character : text.toLower().trimmed()) {
        if (character.isLetterOrNumber()) {
            current.append(character);
        } else if (!current.isEmpty()) {
            pieces.append(current);
            current.clear();
        }
    }
    // The last word has no separator after it to store it, so it is added here.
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
    // A set, so that a word repeated in the proposal scores once. The list is kept as well because
    // the first word earns extra points below.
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
        // For the proposal "social media", the group "Social" scores 110 + 30 + 10 + 18 = 168 and
        // "Social Apps" 30 + 10 = 40, which is just enough. "Media Tools" gets 30 and is left out:
        // one shared word counts only if it is the proposal's first. Containment is tested on the
        // text, not on words, so "game" and "games" match through it.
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
    // Equal scores are ordered by name, and names that compare equal keep the tracker's order.
    std::stable_sort(matches.begin(), matches.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return compareLocalized(a.group.name, b.group.name) < 0;
    });
    QList<AppGroup> groups;
    // mid() reads a length of -1 as "all the rest", so a negative limit is raised to 0 to give an
    // empty list.
    for (const Scored& match : matches.mid(0, std::max(limit, 0)))
        groups.append(match.group);
    return groups;
}

QStringList meaningfulKeywords(const QStringList& keywords, int limit)
{
    QStringList taken;
    // The loop tests the size after appending, so without this check a limit of 0 would still
    // return one keyword.
    if (limit < 1)
        return taken;
    for (const QString& keyword : keywords) {
        const std::optional<QString> normalized = normalizedURLKeyword(keyword);
        // Stop words and duplicates are judged on the normalised form, and skipped keywords do not
        // use up the limit.
        if (!normalized || kStopWords.contains(*normalized) || taken.contains(*normalized))
            continue;
        taken.append(*normalized);
        if (taken.size() >= limit)
            break;
    }
    return taken;
}

std::optional<QString> normalizedRecommendationMessage(const std::optional<QString>& message)
{
    if (!message)
        return std::nullopt;
    // Every Unicode white space separates words (no-break and ideographic spaces too), not only ASCII's.
    QStringList words(1);
    // The last entry is the word being built. White space starts a new entry only when that word
    // has text, so a run of spaces adds just one.
    for (const QChar c : *message) {
        if (!c.isSpace())
            words.last().append(c);
        else if (!words.last().isEmpty())
            words.append(QString());
    }
    // Trailing white space, or a blank message, leaves an empty last entry that would otherwise
    // end the joined text with a space.
    if (words.last().isEmpty())
        words.removeLast();
    const QString joined = words.join(u' ');
    if (joined.isEmpty())
        return std::nullopt;
    // Cutting at a grapheme boundary keeps an accented letter or a joined emoji whole. position()
    // is an offset in UTF-16 units, which is what left() expects.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, joined);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == kRecommendationMessageLength)
            return joined.left(graphemes.position());
    }
    return joined;
}

std::optional<DailyRecommendationRecord::Category> recommendationCategory(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return fromRawValue<DailyRecommendationRecord::Category>(text->trimmed().toLower().replace(u'-', u'_'));
}

std::optional<int> timeOfDayMinutes(const QString& text)
{
    // The 12-hour forms take upper- or lower-case AM and PM, with or without a space before them.
    static const QRegularExpression twentyFourHour(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    static const QRegularExpression twelveHour(QStringLiteral("^(\\d{1,2})(?::(\\d{2}))?\\s?([ap]m)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const QRegularExpressionMatch match = twentyFourHour.match(trimmed); match.hasMatch()) {
        const int hour = match.captured(1).toInt();
        const int minute = match.captured(2).toInt();
        // "24:00" is refused here. The 12-hour pattern needs AM or PM, so it could not have
        // accepted this text either.
        if (hour > 23 || minute > 59)
            return std::nullopt;
        return hour * 60 + minute;
    }
    if (const QRegularExpressionMatch match = twelveHour.match(trimmed); match.hasMatch()) {
        const int hour = match.captured(1).toInt();
        const int minute = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
        if (hour < 1 || hour > 12 || minute > 59)
            return std::nullopt;
        const bool afternoon = match.captured(3).toLower() == QStringLiteral("pm");
        // The remainder turns hour 12 into 0 before the afternoon is added: "12:15 am" gives 15,
        // "12 pm" gives 720 and "9:30 pm" gives 21 * 60 + 30 = 1290.
        return (hour % 12 + (afternoon ? 12 : 0)) * 60 + minute;
    }
    return std::nullopt;
}

std::optional<Date> parseAgentDate(const QString& text, const Calendar& calendar)
{
    // The zone is required, so a date and time without "Z" or an offset matches neither pattern
    // and is refused rather than taken as local time.
    static const QRegularExpression instant(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (instant.match(text).hasMatch()) {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (parsed.isValid())
            return Date::fromDateTime(parsed);
        return std::nullopt;
    }
    if (day.match(text).hasMatch()) {
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        // The pattern checks only the shape. "2023-02-30" passes it but is no real day, so
        // validity is tested before the calendar is asked.
        if (date.isValid())
            return calendar.startOfDay(date);
    }
    return std::nullopt;
}

QString clockText(qint64 minuteOfDay)
{
    // 570 gives "09:30". An end of 1440 gives "23:59" and not "24:00", which timeOfDayMinutes
    // would refuse if it were sent back.
    const qint64 held = std::clamp<qint64>(minuteOfDay, 0, 1439);
    return QStringLiteral("%1:%2").arg(held / 60, 2, 10, QChar(u'0')).arg(held % 60, 2, 10, QChar(u'0'));
}

QJsonObject conditionJSON(const RecurringBlock::Condition& condition)
{
    // The window and the daily minutes are read only under the kind they belong to.
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::scheduled:
        return {{QStringLiteral("type"), QStringLiteral("scheduled")},
                {QStringLiteral("start_time"), clockText(condition.window().startMinuteOfDay)},
                {QStringLiteral("end_time"), clockText(condition.window().endMinuteOfDay)}};
    case RecurringBlock::Condition::Kind::usageLimit:
        return {{QStringLiteral("type"), QStringLiteral("usage_limit")},
                {QStringLiteral("minutes_per_day"), condition.minutesPerDay()}};
    case RecurringBlock::Condition::Kind::always:
        break;
    }
    return {{QStringLiteral("type"), QStringLiteral("always")}};
}

QStringList csvItems(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\n]"));
    QStringList items;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        // SkipEmptyParts drops only pieces of no length, so one made of spaces is caught here: "a,
        // ;b" gives "a" and "b".
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

int compareLocalized(const QString& a, const QString& b)
{
    // One collator per thread, since a sort calls this many times and a QCollator is not meant to
    // be shared between threads without locking.
    thread_local QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(a, b);
}

} // namespace vesper::agent::tools
