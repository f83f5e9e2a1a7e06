#pragma once

#include "agent/ModelWireFormat.h"
#include "model/Calendar.h"
#include "model/HistoryRecords.h"
#include "platform/Date.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUuid>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent {

// The two messages that open a daily recommendation run: the daily agent's instructions with what the user turned
// down before and which recurring rules they fought with lately, and the instruction to run.

/// The summary of rejections by category: three lines per category rejected within 30 days of now, in the
/// categories' order; a fixed sentence when none was. `rejected` holds the rejected records, newest first.
QString rejectedCategorySummarySection(const QList<DailyRecommendationRecord>& rejected, Date now,
                                       const Calendar& calendar);
/// The messages rejected within 120 days, latest rejection first, as pretty-printed JSON; a fixed sentence when
/// none was.
QString rejectedMessagesSection(const QList<DailyRecommendationRecord>& rejected, Date now);

/// The references of the groups and blocks that exist now; a rule or group that is gone is named by all its digits.
struct CurrentRefs
{
    QHash<QUuid, QString> groups;
    QHash<QUuid, QString> blocks;
};

/// The recurring rules deleted while they held and the rules paused often enough on one recommendation day to be
/// worth making strict, as pretty-printed JSON; a fixed sentence when there are neither. `events` are the recent
/// events of recurring rules, newest first.
QString disablePressureSection(const QList<BlockRuleEventRecord>& events, const CurrentRefs& refs);

/// The system message's text at now, over the tracker's recent records.
QString dailyRecommendationSystemText(const AppUsageTracker& tracker, Date now, const QLocale& locale = QLocale());
/// The user message's text.
extern const QString kDailyRecommendationUserText;
/// The system message, then the user message.
QList<OpenAIChatMessage> buildDailyRecommendationPrompt(const AppUsageTracker& tracker, Date now,
                                                        const QLocale& locale = QLocale());

} // namespace vesper::agent
