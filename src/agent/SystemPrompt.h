#pragma once

#include "platform/Date.h"

#include <QLocale>
#include <QString>

namespace vesper::agent {

/// The moment as the prompt gives it: abbreviated date and short time in the locale and the local time zone,
/// e.g. "Mar 7, 2025 at 2:05 PM".
QString promptDateTimeText(Date instant, const QLocale& locale);

/// The Block Agent's system prompt of 24 lines, made at the given moment: its local date and time, its day key,
/// and the rules that steer every chat turn.
QString agentSystemPromptText(Date instant, const QLocale& locale = QLocale());

} // namespace vesper::agent
