/*
 * Asks the model to label usage targets as distracting, neutral or productive and turns its reply
 * into a lookup table. classifyTrendTargets writes the targets into a prompt, sends it, parses the
 * reply text and keeps the labels that belong to a target that was asked about. Parsing is strict
 * about the payload's shape, while matching is lenient: unknown identifiers and labels are dropped
 * one by one without failing the rest.
 */
#include "agent/OpenAIResponsesClient.h"

#include "model/RawValue.h"
#include "platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <limits>

namespace vesper::agent {

namespace {

// The json_object response format requires the word JSON in the messages and promises valid JSON
// only, not a shape. The shape is therefore spelled out here and has to agree with readPayload and
// readEntry.
const QString kLabellingInstructions =
    QStringLiteral("You are the Vesperan productivity labeling agent.\n"
                   "Classify every target as exactly one of: distracting, neutral, or productive.\n"
                   "Prefer productive for work, development, documentation, email, and productivity tools.\n"
                   "Prefer distracting for social, streaming, entertainment, gaming, and doomscroll patterns.\n"
                   "Use neutral when ambiguous.\n"
                   "Return JSON only with this shape:\n"
                   R"({"labels":[{"identifier":"...","label":"distracting|neutral|productive"}]})");

TrendLabelEntry readEntry(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader entry(value, path);
    return {.identifier = entry.requiredString(QStringLiteral("identifier")),
            .label = entry.requiredString(QStringLiteral("label"))};
}

/// The payload {"labels": [...]} read strictly from the UTF-8 bytes.
QList<TrendLabelEntry> readPayload(const QString& text)
{
    const json::ObjectReader payload(json::parseObjectDocument(text.toUtf8()), QString());
    return payload.required(QStringLiteral("labels"), [](const QJsonValue& labels, const QString& path) {
        return json::readArray(labels, path, readEntry);
    });
}

} // namespace

// Rounds to the nearest minute, halves upwards: 89 seconds give 1, 90 give 2, and 29 give 0.
// Negative, infinite and NaN durations count as 0.
qint64 wholeMinutes(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Converting a double outside the range of qint64 is undefined behaviour, so the bound is
    // tested before the cast.
    const double minutes = std::round(seconds / 60);
    // 2^63 is the first double beyond the integer range.
    if (minutes >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(minutes);
}

QList<OpenAIChatMessage> trendLabellingMessages(const QList<ProductivityTarget>& targets)
{
    QJsonArray list;
    for (const ProductivityTarget& target : targets) {
        list.append(QJsonObject{{QStringLiteral("identifier"), target.identifier},
                                {QStringLiteral("kind"), rawValue(target.kind)},
                                {QStringLiteral("minutes"), wholeMinutes(target.duration)},
                                {QStringLiteral("title"), target.title}});
    }
    const QString listText = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    return {systemMessage(kLabellingInstructions), userMessage(QStringLiteral("Label these targets:\n") + listText)};
}

// The keys of the result are lower-case identifiers, so a lookup has to lower-case its identifier
// first. Targets the model left out have no entry, and of two valid entries for one target the
// later one wins.
QHash<QString, ProductivityLabel> labelsForTargets(const QList<ProductivityTarget>& targets,
                                                   const QList<TrendLabelEntry>& entries)
{
    QSet<QString> known;
    for (const ProductivityTarget& target : targets)
        known.insert(target.identifier.toLower());
    QHash<QString, ProductivityLabel> labels;
    for (const TrendLabelEntry& entry : entries) {
        const QString identifier = entry.identifier.trimmed().toLower();
        if (!known.contains(identifier))
            continue;
        // A label outside the three known values leaves its target unlabelled.
        if (const auto label = fromRawValue<ProductivityLabel>(entry.label.toLower()))
            labels.insert(identifier, *label);
    }
    return labels;
}

QCoro::Task<QHash<QString, ProductivityLabel>>
OpenAIResponsesClient::classifyTrendTargets(QList<ProductivityTarget> targets,
                                            account::AuthSessionManager& authSession) const
{
    // Without targets no request is sent.
    if (targets.isEmpty())
        co_return QHash<QString, ProductivityLabel>();
    const OpenAIAgentResponse::Message reply = co_await sendAgentRequest(
        trendLabellingMessages(targets), {}, authSession, OpenAIResponseFormat{.type = QStringLiteral("json_object")});
    co_return labelsForTargets(targets, parseTrendLabels(reply.content));
}

// Tries the whole text first, then the part from the first opening to the last closing brace,
// which drops prose or a code fence around the object. Without such a pair it throws an
// OpenAIClientError; a decoding error from the second attempt goes on to the caller.
QList<TrendLabelEntry> OpenAIResponsesClient::parseTrendLabels(const QString& text)
{
    try {
        return readPayload(text);
    } catch (const json::DecodingError&) {
    }
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close < open)
        throw OpenAIClientError::apiError(QStringLiteral("Failed to parse AI trend labels."));
    return readPayload(text.mid(open, close - open + 1));
}

} // namespace vesper::agent
