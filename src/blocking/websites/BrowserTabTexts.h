#pragma once

#include "platform/BrowserTabs.h"

#include <QString>

namespace vesper {

/// What the user reads when the focused tab of the named browser could not be read.
QString browserReadFailureText(const platform::BrowserTabFailure& failure, const QString& browserName);

/// What the user reads when the named browser's tab could not be sent away from a blocked page.
QString redirectFailureText(const platform::BrowserTabFailure& failure, const QString& browserName);

} // namespace vesper
