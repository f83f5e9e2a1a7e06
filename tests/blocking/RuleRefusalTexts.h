/*
 * Gives the tests one shared copy of the refusal sentences, so that a wording is changed in a
 * single place. The fixed texts are inline constants, which makes each of them one object across
 * all the test files that include the header. The one text with a variable part is built by a
 * function at the end.
 */
#pragma once

#include <QString>

/// The refusal texts of the rule decisions, asserted in one place: the decision tests check that each decision
/// refuses with its text, and the tracker tests that the text reaches the error banner unchanged.
namespace vesper::test::refusals {

inline const QString kBlockGone = QStringLiteral("This block no longer exists.");
inline const QString kBlockNotActive = QStringLiteral("This block is no longer active.");
inline const QString kOnlyActiveBlocksEditable = QStringLiteral("Only active blocks can be edited.");
inline const QString kDurationNotPositive = QStringLiteral("Duration must be greater than zero.");
inline const QString kExtensionNotPositive = QStringLiteral("Extension duration must be greater than zero.");
inline const QString kStrictOnlyExtended = QStringLiteral("Strict active blocks can only be extended, not reduced.");
// States the due time that the strict unlock tests check: the earlier of one hour after the
// request and the block's end. For a block ending at 15:00, a request at 12:00 is due at 13:00 and
// one at 14:40 is due at 15:00. If that hour changes, this sentence has to change with it.
inline const QString kQueueStrictUnlockFirst = QStringLiteral(
    "Queue strict unlock first. It unlocks when 1 hour passes or the block ends, whichever comes first.");
inline const QString kBreakAlreadyActive = QStringLiteral("A break is already active.");
inline const QString kBreaksNotConfigured = QStringLiteral("Breaks are not configured for this block.");
inline const QString kNoBreaksRemaining = QStringLiteral("No breaks remaining for this block.");
// Recurring rules have their own wording for the gone, inactive and break refusals, so a decision
// that answers with the one-time text fails its comparison.
inline const QString kRecurringBlockGone = QStringLiteral("This recurring block no longer exists.");
inline const QString kRecurringBlockNotActive = QStringLiteral("This recurring block is not currently active.");
inline const QString kRecurringBreaksNotConfigured =
    QStringLiteral("Breaks are not configured for this recurring block.");
inline const QString kNoRecurringBreaksRemaining = QStringLiteral("No breaks remaining for this recurring block.");
inline const QString kStrictRecurringNotEditable = QStringLiteral("Strict recurring blocks cannot be edited.");
inline const QString kWaitForBreakBeforeEditing =
    QStringLiteral("Wait for the active break to end before editing this rule.");
inline const QString kWaitForBreakBeforeDisabling =
    QStringLiteral("Wait for the active break to end before disabling this rule.");
inline const QString kUnsupportedDisableDuration = QStringLiteral("Choose a supported temporary-disable duration.");
inline const QString kWindowTimesInvalid = QStringLiteral("Scheduled window times are invalid.");
inline const QString kUsageLimitNotPositive = QStringLiteral("Usage-limit minutes must be greater than zero.");
inline const QString kSelectValidGroup = QStringLiteral("Select a valid app group.");
inline const QString kGroupHasNoTargets = QStringLiteral("Selected group has no targets.");
inline const QString kGroupNameRequired = QStringLiteral("Group name is required.");
inline const QString kGroupNeedsTargets = QStringLiteral("Add at least one app, website, or keyword target.");
inline const QString kGroupGone = QStringLiteral("Selected app group no longer exists.");
inline const QString kStrictGroupKeepsTargets = QStringLiteral(
    "This group is in strict mode. Queue unlock and wait until the lock clears before removing targets.");

/// The refusal of a new group or a rename to a name another group has, in any case.
inline QString groupNameTaken(const QString& name)
{
    // The name goes in as given, without trimming or a change of case: Focus yields the text An
    // app group named "Focus" already exists. A test has to pass the spelling it expects to see in
    // the message.
    return QStringLiteral("An app group named \"") + name + QStringLiteral("\" already exists.");
}

} // namespace vesper::test::refusals
