#pragma once

#include <QString>

namespace vesper::ui {

/// Whole minutes as the rules screens' short text: "45m", "2h", "2h 15m" (integer division; 0 and less read "0m").
QString minutesText(qint64 minutes);

} // namespace vesper::ui
