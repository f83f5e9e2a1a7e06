#pragma once

#include <QString>

namespace vesper {

/// A host as rules compare it: dots, white space and line breaks removed at both ends, lower-cased.
QString normalizedHostText(const QString& host);

/// White space and line breaks removed at both ends, then dots at both ends; case kept.
QString trimmedOfSpaceThenDots(const QString& text);

} // namespace vesper
