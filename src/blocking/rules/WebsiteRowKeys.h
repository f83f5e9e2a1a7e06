#pragma once

#include <QString>

#include <optional>

namespace vesper {

// How targets are keyed in the website rows: hosts in one normal form, keywords as pseudo-hosts, and the
// pseudo-host of the adult-site list.

/// Keyword pseudo-hosts are "vesper-keyword--" + the percent-encoded keyword + ".vesper".
inline const QString kKeywordPseudoHostPrefix = QStringLiteral("vesper-keyword--");
inline const QString kKeywordPseudoHostSuffix = QStringLiteral(".vesper");

/// The longest keyword a group stores, in characters.
inline constexpr qsizetype kMaximumURLKeywordLength = 100;

/// A typed keyword as rules hold it: trimmed, lower-cased, inner white space collapsed to single spaces.
/// Nothing when empty, when it holds "://" (a URL, not a keyword) or when it is longer than the maximum length.
/// The website blocking controller takes keywords without a limit (no maximum), so that a longer keyword that
/// reaches it still blocks.
std::optional<QString> normalizedURLKeyword(const QString& text,
                                            std::optional<qsizetype> maximumLength = kMaximumURLKeywordLength);

/// The website row key of a keyword. ASCII letters and digits stay; every other UTF-8 byte becomes "%XX"
/// (upper-case hexadecimal), so the only dot of the result is the one of ".vesper".
QString encodeKeywordPseudoHost(const QString& keyword);

/// The keyword inside a keyword pseudo-host, normalised with the maximum length. Nothing for any other host (the
/// prefix and suffix must match exactly, case included) or when the keyword is no usable keyword. Text that does
/// not percent-decode to UTF-8 is normalised as it stands.
std::optional<QString> decodeKeywordPseudoHost(const QString& host,
                                               std::optional<qsizetype> maximumLength = kMaximumURLKeywordLength);

/// A host as the page checks compare it: trimmed of white space, then of dots, lower-cased, one leading
/// "www." dropped (but "www." alone stays). Nothing when empty.
std::optional<QString> normalizedBlockingHost(const QString& text);

/// The pseudo-host under which a group's adult-site flag travels in the website rows.
inline const QString kAdultSitesPseudoHost = QStringLiteral("vesper-adult-sites.vesper");

} // namespace vesper
