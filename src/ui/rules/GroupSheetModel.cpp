/*
 * Keeps the working copy of a group's name and targets while the sheet is open, and turns each
 * user action into a change of that copy, a refusal or no effect. The constructor fills the copy
 * from a saved group or a draft, and m_inputs keeps the saved group unaltered, so the removal lock
 * can tell saved targets from ones added since. Edits reach the tracker's groups only through
 * save(), which passes the whole copy at once. Listeners learn of new state through changed() and
 * read it back through the getters, so state is written before the signal goes out. Refusals leave
 * the working copy alone and appear as the tracker's error text.
 */
#include "ui/rules/GroupSheetModel.h"

#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/BuildInfo.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/DurationFormat.h"
#include "tracking/WebsiteAddress.h"
#include "ui/rules/RulesOrders.h"
#include "ui/rules/RulesTexts.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace vesper::ui {

namespace {

const QString kOwnApplicationRefusal = QStringLiteral("Vesperan cannot be added to a blocking group.");
const QString kInvalidKeywordRefusal = QStringLiteral("Enter a valid keyword (for example, anime).");
const QString kLockedSuggestionRefusal =
    QStringLiteral("Queue strict unlock and wait until the lock clears before removing targets.");
// The chooser picks desktop files where the Mac picks application bundles.
const QString kNotAnApplicationFileRefusal = QStringLiteral("Select a valid .desktop file or program to add.");
const QString kMissingIdentifierRefusal = QStringLiteral("Selected app is missing a bundle identifier.");
const QString kApplicationFileSuffix = QStringLiteral("desktop");

QString ownDomainRefusal()
{
    return QLatin1String(build::kWebDomain) + QStringLiteral(" cannot be added to a blocking group.");
}

// Folds letter case for membership tests, so "News.com" and "news.com" become one element. Whoever
// looks something up must lower-case it first, as Removals::textRemovable does.
QSet<QString> lowerCased(const QStringList& values)
{
    QSet<QString> result;
    for (const QString& value : values)
        result.insert(value.toLower());
    return result;
}

/// A chosen file's name without its last extension.
QString fileNameWithoutExtension(const QString& path)
{
    const QFileInfo info(path);
    // The suffix is what follows the last dot, so "org.acme.Pad.desktop" has the suffix "desktop"
    // and loses eight characters with its dot, leaving "org.acme.Pad". A name without a suffix
    // comes back whole.
    const QString suffix = info.suffix();
    const QString name = info.fileName();
    return suffix.isEmpty() ? name : name.chopped(suffix.size() + 1);
}

} // namespace

// The prefix keeps equal texts of different kinds apart: the website "news" gives "website-news"
// and the keyword "news" gives "keyword-news".
QString RemovalLockTooltip::id() const
{
    switch (kind) {
    case Kind::app:
        return QStringLiteral("app-") + text;
    case Kind::website:
        return QStringLiteral("website-") + text;
    case Kind::keyword:
        return QStringLiteral("keyword-") + text;
    }
    return text;
}

// The body reads m_inputs and not the parameter, which has already been moved from. With neither a
// group nor a draft the fields keep their empty defaults.
GroupSheetModel::GroupSheetModel(AppUsageTracker& tracker, AdultSiteBlocklist& adultSites,
                                 platform::AppChooser& chooser, Inputs inputs, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_adultSites(adultSites), m_chooser(chooser), m_inputs(std::move(inputs))
{
    // A group wins over a draft; values are taken as they are.
    if (const std::optional<AppGroup>& group = m_inputs.existingGroup) {
        m_groupName = group->name;
        m_appTargets = group->appTargets;
        m_websiteTargets = group->websiteHosts;
        m_websiteKeywordTargets = group->websiteKeywords;
        m_blocksAdultSites = group->blocksAdultSites;
    } else if (const std::optional<AppGroupDraft>& draft = m_inputs.initialDraft) {
        m_groupName = draft->name;
        m_appTargets = draft->appTargets;
        m_websiteTargets = draft->websiteHosts;
        m_websiteKeywordTargets = draft->websiteKeywords;
        m_blocksAdultSites = draft->blocksAdultSites;
    }
    // The adult-site switch counts as content by itself, the same rule canProceed() applies on the
    // targets step.
    const bool hasTargets = !m_appTargets.isEmpty() || !m_websiteTargets.isEmpty() ||
                            !m_websiteKeywordTargets.isEmpty() || m_blocksAdultSites;
    // A group being edited opens on its targets even when it has none, while a draft with just a
    // name opens on the name step. The step is assigned directly, not through setStep(), so no
    // suggestions are loaded here; appeared() does that.
    m_step = isEditing() || hasTargets ? Step::targets : Step::basics;
}

// Stores the text untrimmed, so blanks typed in the middle of editing survive. The equality test
// matters to this and the following setters: a view that answers changed() by writing the same
// value back stops here instead of signalling again.
void GroupSheetModel::setGroupName(const QString& name)
{
    if (name == m_groupName)
        return;
    m_groupName = name;
    Q_EMIT changed();
}

void GroupSheetModel::setWebsiteInput(const QString& text)
{
    if (text == m_websiteInput)
        return;
    m_websiteInput = text;
    Q_EMIT changed();
}

void GroupSheetModel::setWebsiteKeywordInput(const QString& text)
{
    if (text == m_websiteKeywordInput)
        return;
    m_websiteKeywordInput = text;
    Q_EMIT changed();
}

void GroupSheetModel::setBlocksAdultSites(bool on)
{
    if (on == m_blocksAdultSites)
        return;
    m_blocksAdultSites = on;
    Q_EMIT changed();
}

void GroupSheetModel::setURLKeywordInfoPresented(bool presented)
{
    if (presented == m_isURLKeywordInfoPresented)
        return;
    m_isURLKeywordInfoPresented = presented;
    Q_EMIT changed();
}

// A name of blanks fails on both steps. On the targets step one kind of content is enough: the
// name "Focus" with just the adult-site switch on passes.
bool GroupSheetModel::canProceed() const
{
    if (m_groupName.trimmed().isEmpty())
        return false;
    if (m_step == Step::basics)
        return true;
    return !m_appTargets.isEmpty() || !m_websiteTargets.isEmpty() || !m_websiteKeywordTargets.isEmpty() ||
           m_blocksAdultSites;
}

// Asks the tracker on each call, so the answer can change while the sheet stays open. A group not
// yet created has no saved targets to protect.
bool GroupSheetModel::canRemoveSavedTargets() const
{
    if (!m_inputs.existingGroup)
        return true;
    return !m_tracker.isGroupStrictLocked(m_inputs.existingGroup->id, m_tracker.now());
}

// Identifiers keep their stored case, unlike hosts and keywords, because appRemovable() compares
// them exactly.
QSet<QString> GroupSheetModel::savedAppBundleIdentifiers() const
{
    QSet<QString> identifiers;
    if (m_inputs.existingGroup) {
        for (const GroupAppTarget& target : m_inputs.existingGroup->appTargets)
            identifiers.insert(target.bundleIdentifier);
    }
    return identifiers;
}

QSet<QString> GroupSheetModel::savedWebsiteHosts() const
{
    return m_inputs.existingGroup ? lowerCased(m_inputs.existingGroup->websiteHosts) : QSet<QString>();
}

QSet<QString> GroupSheetModel::savedWebsiteKeywords() const
{
    return m_inputs.existingGroup ? lowerCased(m_inputs.existingGroup->websiteKeywords) : QSet<QString>();
}

QString GroupSheetModel::saveButtonTitle() const
{
    return isEditing() ? QStringLiteral("Save App Group") : QStringLiteral("Create App Group");
}

// Judged by the group as saved, not by the switch's present position: if the list was off when
// saved, turning it on and off again stays possible under a strict block.
bool GroupSheetModel::isAdultSiteSwitchLocked() const
{
    return m_inputs.existingGroup && m_inputs.existingGroup->blocksAdultSites && !canRemoveSavedTargets();
}

QString GroupSheetModel::adultSiteSwitchHelp() const
{
    return isAdultSiteSwitchLocked() ? QStringLiteral("Strict block active. Queue unlock before turning this off.")
                                     : QString();
}

QString GroupSheetModel::adultSiteDescription() const
{
    // Loading has to come before the count is read, since the count decides which text is
    // returned. A list with no hashes gives its own failure message if it has one, else the
    // general text.
    m_adultSites.loadIfNeeded();
    if (m_adultSites.hashCount() >= 1)
        return QStringLiteral("Adds a built-in list of adult domains to this group.");
    return m_adultSites.loadFailureMessage().value_or(QStringLiteral("Adult site list is unavailable in this build."));
}

QList<BlockSuggestion> GroupSheetModel::shownSuggestions() const
{
    // mid() stops at the end of the list, so fewer suggestions than the limit are returned as they
    // are.
    return m_weeklySuggestions.mid(0, kSuggestionLimit);
}

// Covers the case where the sheet opens directly on the targets step, which never passes through
// setStep().
void GroupSheetModel::appeared()
{
    loadWeeklySuggestions();
    Q_EMIT changed();
}

void GroupSheetModel::next()
{
    if (m_step == Step::basics)
        setStep(Step::targets);
}

void GroupSheetModel::submitName()
{
    // On the name step canProceed() comes down to a name that is not blank, so Return in an empty
    // field does nothing.
    if (m_step == Step::basics && canProceed())
        setStep(Step::targets);
}

void GroupSheetModel::back()
{
    if (m_step == Step::targets)
        setStep(Step::basics);
}

void GroupSheetModel::setStep(Step step)
{
    if (step == m_step)
        return;
    // The step and the fresh suggestions are both in place before changed() goes out, so a
    // listener never draws the targets step with the previous list. Coming back to this step loads
    // them again.
    m_step = step;
    if (step == Step::targets)
        loadWeeklySuggestions();
    Q_EMIT changed();
}

void GroupSheetModel::loadWeeklySuggestions()
{
    m_weeklySuggestions = m_tracker.weeklyBlockSuggestions(kSuggestionLimit, kSuggestionMinimumDuration);
}

bool GroupSheetModel::save()
{
    // The trimmed form is for the callback alone; the tracker receives the name as typed.
    const QString trimmedName = m_groupName.trimmed();
    const bool saved = m_inputs.existingGroup
                           ? m_tracker.updateAppGroup(m_inputs.existingGroup->id, m_groupName, m_appTargets,
                                                      m_websiteTargets, m_websiteKeywordTargets, m_blocksAdultSites)
                           : m_tracker.createAppGroup(m_groupName, m_appTargets, m_websiteTargets,
                                                      m_websiteKeywordTargets, m_blocksAdultSites);
    // A refused save keeps the working copy and the sheet as they are, so the user can correct the
    // entry and try again.
    if (!saved)
        return false;
    // The callback runs before the request to close, while the sheet has not yet been told to go
    // away.
    if (m_inputs.onSaveSuccess)
        m_inputs.onSaveSuccess(trimmedName);
    Q_EMIT dismissRequested();
    return true;
}

// Does not emit changed(), because the message lives in the tracker and nothing in this model has
// altered.
void GroupSheetModel::refuse(const QString& message)
{
    m_tracker.setErrorMessage(message);
}

void GroupSheetModel::addAppFromChooser(QObject* window)
{
    // The chooser may answer after the sheet is gone. The guarded pointer is captured by value and
    // turns null when the model is destroyed, where a captured this would dangle.
    QPointer<GroupSheetModel> self(this);
    QList<platform::InstalledApplication> used;
    for (const GroupAppTarget& application : m_tracker.applicationsSeenInUse())
        used.append({.name = application.appName, .identifier = application.bundleIdentifier, .path = {}});
    m_chooser.chooseApplication(window, std::move(used), [self](std::optional<platform::ChosenApplication> chosen) {
        if (self)
            self->addChosenApplication(chosen);
    });
}

void GroupSheetModel::addChosenApplication(const std::optional<platform::ChosenApplication>& chosen)
{
    // Without a pick, or with one that has neither path nor identifier, there is nothing to add or
    // explain, so it ends silently.
    if (!chosen || (chosen->path.isEmpty() && !chosen->identifier))
        return;
    // The chooser identifies a desktop entry by its id and a program by its executable's name; a file that is
    // neither has no identity.
    if (!chosen->identifier || chosen->identifier->isEmpty()) {
        // The suffix decides which reason is shown, whatever its case: "Pad.DESKTOP" without an
        // identifier is reported as missing one, "notes.txt" as not being an application.
        const bool desktopFile = QFileInfo(chosen->path).suffix().toLower() == kApplicationFileSuffix;
        refuse(desktopFile ? kMissingIdentifierRefusal : kNotAnApplicationFileRefusal);
        return;
    }
    const QString& identifier = *chosen->identifier;
    if (isOwnApplicationTarget(identifier, m_tracker.appBundleIdentifier())) {
        refuse(kOwnApplicationRefusal);
        return;
    }
    // Prefers the chooser's name, then the file name without its extension, then the identifier
    // when there is no path.
    const QString name =
        chosen->name.value_or(chosen->path.isEmpty() ? identifier : fileNameWithoutExtension(chosen->path));
    // The identifier alone decides sameness, so picking an application again under another name
    // keeps the first name and signals nothing.
    const bool present = std::ranges::any_of(
        m_appTargets, [&](const GroupAppTarget& target) { return target.bundleIdentifier == identifier; });
    if (present)
        return;
    m_appTargets.append({name, identifier});
    sortApplicationTargets(m_appTargets);
    Q_EMIT changed();
}

void GroupSheetModel::removeAppTarget(const GroupAppTarget& target)
{
    // The argument may refer to an element of m_appTargets, which appTargets() hands out by
    // reference. removeIf() shifts elements while it scans, so the comparison needs its own copy.
    const QString identifier = target.bundleIdentifier;
    if (m_appTargets.removeIf([&](const GroupAppTarget& each) { return each.bundleIdentifier == identifier; }) > 0)
        Q_EMIT changed();
}

void GroupSheetModel::addWebsiteTarget()
{
    const QString text = m_websiteInput.trimmed();
    if (text.isEmpty())
        return;
    // The test uses the normalized host because the typed text may hold more than a host. A
    // refusal returns before the field is cleared, leaving the entry there to correct.
    if (const std::optional<QString> host = normalizedWebsiteInput(text); host && isOwnWebsiteHost(*host)) {
        refuse(ownDomainRefusal());
        return;
    }
    // The entry stays as typed; the tracker reduces it to its host when the group is saved.
    if (!m_websiteTargets.contains(text))
        m_websiteTargets.append(text);
    m_websiteInput.clear();
    Q_EMIT changed();
}

void GroupSheetModel::addKeywordTarget()
{
    const QString text = m_websiteKeywordInput.trimmed();
    if (text.isEmpty())
        return;
    // Only commas and line breaks separate keywords, so "free games, anime" has two parts, "free
    // games" and "anime". The expression is static to be compiled once.
    static const QRegularExpression separators(QStringLiteral("[,\\n]"));
    QStringList keywords;
    for (const QString& part : text.split(separators)) {
        if (const std::optional<QString> keyword = normalizedURLKeyword(part.trimmed()))
            keywords.append(*keyword);
    }
    // Parts without a valid keyword are dropped quietly as long as another part is valid; the
    // refusal comes only when none is left.
    if (keywords.isEmpty()) {
        refuse(kInvalidKeywordRefusal);
        return;
    }
    // Each keyword is checked against the list as it grows, so "anime,anime" adds one entry.
    for (const QString& keyword : keywords) {
        if (!m_websiteKeywordTargets.contains(keyword))
            m_websiteKeywordTargets.append(keyword);
    }
    sortTargetTexts(m_websiteKeywordTargets);
    m_websiteKeywordInput.clear();
    Q_EMIT changed();
}

void GroupSheetModel::removeWebsiteTarget(const QString& entry)
{
    const QString removed = entry;
    // Matches the exact stored text, letter case included, and signals only if an entry was really
    // removed.
    if (m_websiteTargets.removeAll(removed) > 0)
        Q_EMIT changed();
}

void GroupSheetModel::removeKeywordTarget(const QString& entry)
{
    const QString removed = entry;
    if (m_websiteKeywordTargets.removeAll(removed) > 0)
        Q_EMIT changed();
}

GroupSheetModel::Removals GroupSheetModel::removals() const
{
    return {.savedTargetsRemovable = canRemoveSavedTargets(),
            .savedApps = savedAppBundleIdentifiers(),
            .savedHosts = savedWebsiteHosts(),
            .savedKeywords = savedWebsiteKeywords()};
}

bool GroupSheetModel::canRemoveAppTarget(const QString& bundleIdentifier) const
{
    // Fills just the two members that appRemovable() reads, so a single query and a whole redraw
    // follow the same rule.
    return Removals{.savedTargetsRemovable = canRemoveSavedTargets(), .savedApps = savedAppBundleIdentifiers()}
        .appRemovable(bundleIdentifier);
}

// The set must already be lower-cased, as savedWebsiteHosts() and savedWebsiteKeywords() return
// it, since only the entry is folded here. A saved "News.com" is held as "news.com", so the entry
// "NEWS.com" is found and stays locked.
bool GroupSheetModel::canRemoveTextTarget(const QString& entry, const QSet<QString>& savedValues) const
{
    return Removals{.savedTargetsRemovable = canRemoveSavedTargets()}.textRemovable(entry, savedValues);
}

bool GroupSheetModel::canRemoveSuggestionTarget(const BlockSuggestion& suggestion) const
{
    if (suggestion.kind == BlockSuggestion::Kind::app)
        return canRemoveAppTarget(suggestion.identifier);
    return canRemoveTextTarget(suggestion.identifier, savedWebsiteHosts());
}

void GroupSheetModel::pressRemoveButton(const RemovalLockTooltip& tooltip, bool canRemove,
                                        const std::function<void()>& onRemove)
{
    // The caller's answer is taken as given and the lock is not asked again. The removal callback
    // has to signal its own change, since this branch emits nothing.
    if (canRemove) {
        onRemove();
        return;
    }
    m_removalLockTooltip = tooltip;
    Q_EMIT changed();
}

void GroupSheetModel::dismissRemovalLockTooltip(const RemovalLockTooltip& tooltip)
{
    // A late dismissal must not close a newer popover: if the button for B was pressed before A's
    // dismissal arrives, the tooltip is already B and stays.
    if (m_removalLockTooltip != tooltip)
        return;
    m_removalLockTooltip.reset();
    Q_EMIT changed();
}

bool GroupSheetModel::isSuggestionSelected(const BlockSuggestion& suggestion) const
{
    if (suggestion.kind == BlockSuggestion::Kind::app) {
        return std::ranges::any_of(m_appTargets, [&](const GroupAppTarget& target) {
            return target.bundleIdentifier == suggestion.identifier;
        });
    }
    return m_websiteTargets.contains(suggestion.identifier);
}

void GroupSheetModel::toggleSuggestion(const BlockSuggestion& suggestion)
{
    const bool isApp = suggestion.kind == BlockSuggestion::Kind::app;
    // The lock restrains removal only, so adding a suggestion is allowed even under a strict
    // block. Not being selected also means the target is not in the list yet, so appending needs
    // no further duplicate test.
    if (!isSuggestionSelected(suggestion)) {
        if (isApp) {
            if (isOwnBundleIdentifier(suggestion.identifier)) {
                refuse(kOwnApplicationRefusal);
                return;
            }
            m_appTargets.append({suggestion.title, suggestion.identifier});
            sortApplicationTargets(m_appTargets);
        } else {
            if (isOwnWebsiteHost(suggestion.identifier)) {
                refuse(ownDomainRefusal());
                return;
            }
            m_websiteTargets.append(suggestion.identifier);
            sortTargetTexts(m_websiteTargets);
        }
        Q_EMIT changed();
        return;
    }
    // A suggestion picked since the sheet opened can be dropped again at any time; only a target
    // of the saved group is held. Here the reason goes to the error text, not to the removal
    // popover.
    if (!canRemoveSuggestionTarget(suggestion)) {
        refuse(kLockedSuggestionRefusal);
        return;
    }
    const QString identifier = suggestion.identifier;
    if (isApp)
        m_appTargets.removeIf([&](const GroupAppTarget& target) { return target.bundleIdentifier == identifier; });
    else
        m_websiteTargets.removeAll(identifier);
    Q_EMIT changed();
}

QString bundleIdentifierCaption(const QString& bundleIdentifier)
{
    QStringList parts = bundleIdentifier.split(u'.', Qt::SkipEmptyParts);
    // Empty parts are skipped, so an empty text or one made only of dots leaves no part, and
    // first() below would have nothing to refer to.
    if (parts.isEmpty())
        return bundleIdentifier;
    // The size test keeps short identifiers recognisable: "com.acme" stays two parts and gives
    // "Com acme".
    if (parts.size() >= 3 && parts.first().toLower() == QStringLiteral("com"))
        parts.removeFirst();
    // Taken after a leading "com" is dropped, because removing an element would invalidate the
    // reference. Only the first letter changes, so "textPad" becomes "TextPad" with its inner
    // capital kept.
    QString& first = parts.first();
    first = first.left(1).toUpper() + first.mid(1);
    return parts.join(u' ');
}

// Rounds to whole minutes before formatting, so 5400 seconds become 90 minutes and read "1h 30m".
QString suggestionDurationText(double seconds)
{
    return minutesText(roundedMinutes(seconds));
}

} // namespace vesper::ui
