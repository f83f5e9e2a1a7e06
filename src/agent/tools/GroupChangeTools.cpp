/*
 * Checks requests to edit or delete an existing group and turns each into a pending change for the
 * user to approve; the group itself is not altered here. An edit is first read into a GroupEdit,
 * then worked out as an EditedTargets, either from whole lists or from additions and removals, and
 * then compared with the stored group. Each step can end the call with a refusal text. An edit
 * that alters nothing is answered as unchanged, with no card. A deletion is staged after counting
 * the blocks and rules that use the group. The last two functions describe both tools and connect
 * them to these handlers.
 */
#include "agent/tools/ChangeTools.h"

#include "agent/ToolArguments.h"
#include "agent/ToolNames.h"
#include "agent/tools/ChangeToolOutcomes.h"
#include "agent/tools/InstalledApps.h"
#include "agent/tools/NameMatching.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "agent/tools/ToolRow.h"
#include "agent/tools/ToolValues.h"
#include "tracker/AppUsageTracker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <variant>

namespace vesper::agent::tools {

using namespace Qt::Literals::StringLiterals;

namespace {

// For the final lists on a card, which an edit can leave empty: removing the last host gives
// "Final sites → (none)" rather than an arrow pointing at nothing.
QString listOrNone(const QStringList& items)
{
    return items.isEmpty() ? u"(none)"_s : firstFew(items);
}

QStringList appNames(const QList<GroupAppTarget>& targets)
{
    QStringList names;
    for (const GroupAppTarget& target : targets)
        names.append(target.appName);
    return names;
}

// Makes comparisons blind to letter case, order and repeats: ["B.com", "a.com", "b.com"] becomes
// the set {a.com, b.com}.
QSet<QString> lowered(const QStringList& items)
{
    QSet<QString> set;
    for (const QString& item : items)
        set.insert(item.toLower());
    return set;
}

// Joins identifier and name into one key, so a target whose display name changed counts as
// different even under the same identifier. "org.Notes" named "Notes" gives "org.notes|notes".
// Being a set, it ignores order, which matters because edited lists are sorted and the stored one
// need not be.
QSet<QString> appKeys(const QList<GroupAppTarget>& targets)
{
    QSet<QString> keys;
    for (const GroupAppTarget& target : targets)
        keys.insert(target.bundleIdentifier.toLower() + u'|' + target.appName.toLower());
    return keys;
}

/// An application input with its two texts trimmed.
struct TrimmedApp
{
    QString name;
    QString identifier;

    // An absent text and a blank one both end up empty, so callers need only test isEmpty().
    explicit TrimmedApp(const AppInput& input)
        : name(input.app_name.value_or(QString()).trimmed()),
          identifier(input.bundle_identifier.value_or(QString()).trimmed())
    {
    }
    /// How a card names it: the name, else the identifier.
    QString label() const { return name.isEmpty() ? identifier : name; }
};

/// The inputs as targets; none when one lacks its identifier.
std::optional<QList<GroupAppTarget>> targetsOf(const QList<AppInput>& inputs)
{
    // All or nothing: a single input without an identifier discards the whole list, and the caller
    // refuses the edit. An input without a name is accepted and takes its identifier as the name.
    QList<GroupAppTarget> targets;
    for (const AppInput& input : inputs) {
        const TrimmedApp app(input);
        if (app.identifier.isEmpty())
            return std::nullopt;
        targets.append({app.label(), app.identifier});
    }
    return targets;
}

/// The entries kept after adding and removing, each in its stored letter case when it was stored, else lower-case;
/// added in the order met, then sorted by the locale.
QStringList patched(const QStringList& stored, const QStringList& added, const QStringList& removed)
{
    // Lower-case key to the form first stored. If the stored list holds "News.com" and then
    // "news.com", the first form stands for both.
    QHash<QString, QString> storedForms;
    QStringList order;
    for (const QString& item : stored) {
        const QString key = item.toLower();
        if (!storedForms.contains(key)) {
            storedForms.insert(key, item);
            order.append(key);
        }
    }
    // Adding an entry that is already stored has no effect, even in other letters. With "News.com"
    // stored, adding "news.com" and "Blog.org" gives the keys news.com and blog.org, and the
    // result holds "News.com" and "blog.org".
    for (const QString& item : added) {
        if (!order.contains(item.toLower()))
            order.append(item.toLower());
    }
    // Removals are applied last, so an entry both added and removed in one call ends up absent.
    // Removing an entry that is not there is silently accepted, unlike removing an application by
    // a name the group lacks.
    const QSet<QString> removals = lowered(removed);
    QStringList result;
    for (const QString& key : order) {
        if (!removals.contains(key))
            result.append(storedForms.value(key, key));
    }
    sortByLocalizedName(result, [](const QString& item) { return item; });
    return result;
}

// Takes its list by value, so the copy is sorted and the caller's list keeps its order.
QStringList sortedLocalized(QStringList items)
{
    sortByLocalizedName(items, [](const QString& item) { return item; });
    return items;
}

/// An update_group call read and checked as far as its arguments go, before its targets are worked out.
struct GroupEdit
{
    // Kept whole because replacedTargets reads apps_json, websites_csv and keywords_csv from here;
    // the patch fields are already parsed into the lists below.
    UpdateGroupArgs args;
    AppGroup group;
    // The trimmed new name, or the group's current name when none was given, so it can be compared
    // and staged without asking nameGiven first.
    QString finalName{};
    bool nameGiven = false;
    /// The whole lists are given (apps_json, websites_csv, keywords_csv) rather than additions and removals.
    bool replacesTargets = false;
    QList<AppInput> addApps{};
    QList<AppInput> removeApps{};
    QStringList addSites{};
    QStringList removeSites{};
    QStringList addKeywords{};
    QStringList removeKeywords{};
    // The adult-sites setting after the edit; it starts from the group's own value and changes
    // only when the call gives one.
    bool finalAdult = false;
};

/// The group's targets after the edit, with the card's lines about its applications (and, when the lists are
/// replaced, its sites and keywords).
struct EditedTargets
{
    // These three lists are the complete end state, not the differences, since the staged change
    // carries them whole.
    QList<GroupAppTarget> apps;
    QStringList sites;
    QStringList keywords;
    QStringList lines;
};

// Text of spaces alone counts as not given, so a blank apps_json does not by itself turn a call
// into a replacement.
bool nonBlank(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

// An absent argument is read as an empty text, so callers need no separate case for it.
QStringList csvArgument(const std::optional<QString>& text)
{
    return csvItems(text.value_or(QString()).trimmed());
}

/// The edit, or why it is refused, in the order the checks are made.
std::variant<GroupEdit, QString> readGroupEdit(const QString& arguments, AppUsageTracker& tracker)
{
    const std::optional<UpdateGroupArgs> args = readToolArguments<UpdateGroupArgs>(arguments);
    if (!args)
        return u"Invalid arguments for update_group."_s;
    const QString ref = args->group_ref.value_or(QString()).trimmed();
    if (ref.isEmpty())
        return u"group_ref is required for update_group."_s;
    // Only the handle is passed, with the other two ways of naming a group left unset, so the call
    // must carry a group_ref.
    const std::optional<AppGroup> found = resolveGroup(std::nullopt, ref, std::nullopt, tracker);
    if (!found)
        return u"Could not find that group_ref. Use list_current_groups first."_s;

    // The group is copied into the edit, so later steps compare against this one snapshot.
    GroupEdit edit{.args = *args, .group = *found};
    const AppGroup& group = edit.group;
    const QString givenName = args->new_name.value_or(QString()).trimmed();
    // The length is checked on the trimmed name, before it is known whether a name was given at
    // all.
    if (const std::optional<QString> tooLong = groupNameLengthError(givenName, u"new_name"_s))
        return *tooLong;
    edit.nameGiven = !givenName.isEmpty();
    edit.finalName = edit.nameGiven ? givenName : group.name;
    // One non-blank whole list is enough to make the call a replacement; the lists left out are
    // then taken from the group.
    edit.replacesTargets = nonBlank(args->apps_json) || nonBlank(args->websites_csv) || nonBlank(args->keywords_csv);

    // The patch lists are parsed even for a replacement call, because the test for mixing both
    // styles below needs to know whether they hold anything. A malformed list is therefore
    // reported before the mix is.
    const std::optional<QList<AppInput>> addApps = parseAppInputs(args->add_apps_json.value_or(QString()));
    if (!addApps)
        return appInputsError(u"add_apps_json"_s);
    const std::optional<QList<AppInput>> removeApps = parseAppInputs(args->remove_apps_json.value_or(QString()));
    if (!removeApps)
        return appInputsError(u"remove_apps_json"_s);
    edit.addApps = *addApps;
    edit.removeApps = *removeApps;
    edit.addSites = csvArgument(args->add_websites_csv);
    edit.removeSites = csvArgument(args->remove_websites_csv);
    edit.addKeywords = csvArgument(args->add_keywords_csv);
    edit.removeKeywords = csvArgument(args->remove_keywords_csv);
    // Additions and removals count together against one limit: adding 3 applications and removing
    // 2 hosts counts as 5. The size of the resulting group does not enter into it. Whole lists are
    // counted separately in replacedTargets.
    if (const std::optional<QString> tooMany =
            targetCountError(edit.addApps.size() + edit.removeApps.size() + edit.addSites.size() +
                                 edit.removeSites.size() + edit.addKeywords.size() + edit.removeKeywords.size(),
                             toolnames::kUpdateGroup))
        return *tooMany;

    edit.finalAdult = group.blocksAdultSites;
    // Only a real switch from on to off is held back by a strict commitment. Turning the list on,
    // or sending false for a group where it is already off, passes.
    if (args->blocks_adult_sites) {
        if (!*args->blocks_adult_sites && group.blocksAdultSites &&
            tracker.rules().isGroupStrictLocked(group.id, tracker.now()))
            return u"The adult-sites list cannot be disabled while this group has an active strict commitment. "
                   u"Queue strict unlock and wait for it to clear first."_s;
        edit.finalAdult = *args->blocks_adult_sites;
    }

    // Judged on the parsed lists, not on the fields being present, so an add or remove field that
    // yields no items is no request.
    const bool patchRequest = !edit.addApps.isEmpty() || !edit.removeApps.isEmpty() || !edit.addSites.isEmpty() ||
                              !edit.removeSites.isEmpty() || !edit.addKeywords.isEmpty() ||
                              !edit.removeKeywords.isEmpty();
    // Later code relies on this: once past it, a replacement has empty add and remove lists, so
    // patchLines and updatePreview can run for both styles.
    if (edit.replacesTargets && patchRequest)
        return u"Use either legacy replacement fields (apps_json/websites_csv/keywords_csv) or patch fields "
               u"(add_*/remove_*), not both."_s;
    // Sending blocks_adult_sites counts as a request even when it equals the current value; such a
    // call gets past here, and updateGroup can then answer that nothing changed.
    if (!edit.nameGiven && !patchRequest && !edit.replacesTargets && !args->blocks_adult_sites)
        return u"Provide new_name, target changes, and/or blocks_adult_sites."_s;
    return edit;
}

/// The targets given whole: a list left out or given empty keeps the group's.
std::variant<EditedTargets, QString> replacedTargets(const GroupEdit& edit)
{
    const UpdateGroupArgs& args = edit.args;
    const AppGroup& group = edit.group;
    const std::optional<QList<AppInput>> inputs = parseAppInputs(args.apps_json.value_or(QString()));
    if (!inputs)
        return appInputsError(u"apps_json"_s);
    // Counted on the parsed items of all three lists before any is taken over, so an oversized
    // request is refused whole.
    if (const std::optional<QString> tooMany = targetCountError(inputs->size() + csvArgument(args.websites_csv).size() +
                                                                    csvArgument(args.keywords_csv).size(),
                                                                toolnames::kUpdateGroup))
        return *tooMany;
    const std::optional<QList<GroupAppTarget>> targets = targetsOf(*inputs);
    if (!targets)
        return u"Each item in apps_json must include bundle_identifier."_s;
    EditedTargets edited;
    // Starts from the group's applications, so an omitted or empty apps_json leaves them, and
    // their stored order, as they are.
    edited.apps = group.appTargets;
    if (!targets->isEmpty()) {
        edited.apps = *targets;
        sortByLocalizedName(edited.apps, [](const GroupAppTarget& target) { return target.appName; });
    }
    edited.sites = args.websites_csv ? sortedLocalized(csvArgument(args.websites_csv)) : group.websiteHosts;
    edited.keywords = args.keywords_csv ? sortedLocalized(csvArgument(args.keywords_csv)) : group.websiteKeywords;
    // The card shows a line for a list the call supplied; one carried over from the group gets no
    // line.
    if (nonBlank(args.apps_json))
        edited.lines.append(u"Apps"_s + kArrow + listOrNone(appNames(edited.apps)));
    if (args.websites_csv)
        edited.lines.append(u"Sites"_s + kArrow + listOrNone(edited.sites));
    if (args.keywords_csv)
        edited.lines.append(u"Keywords"_s + kArrow + listOrNone(edited.keywords));
    return edited;
}

/// The group's targets with the additions and removals applied.
std::variant<EditedTargets, QString> patchedTargets(const GroupEdit& edit)
{
    const AppGroup& group = edit.group;
    // Checked before the table is built, so an addition without an identifier refuses the whole
    // edit and no part of it is applied.
    const std::optional<QList<GroupAppTarget>> additions = targetsOf(edit.addApps);
    if (!additions)
        return u"Each item in add_apps_json must include bundle_identifier."_s;
    // By identifier, in the order first met; a later input with a known identifier replaces its target.
    QList<GroupAppTarget> table;
    // Replacing in place lets an addition update the name of an application already listed: adding
    // "org.notes" as "My Notes" renames that target instead of listing it twice. Identifiers are
    // compared with exact letter case here.
    const auto put = [&](const GroupAppTarget& target) {
        const auto same = std::find_if(table.begin(), table.end(), [&](const GroupAppTarget& existing) {
            return existing.bundleIdentifier == target.bundleIdentifier;
        });
        if (same != table.end())
            *same = target;
        else
            table.append(target);
    };
    // For the stored targets the first one with a given identifier wins, while put lets the last
    // one win. That is why this loop does not use it.
    for (const GroupAppTarget& target : group.appTargets) {
        if (std::none_of(table.begin(), table.end(), [&](const GroupAppTarget& existing) {
                return existing.bundleIdentifier == target.bundleIdentifier;
            }))
            table.append(target);
    }
    // Additions go in before removals are carried out, so an application named in both lists ends
    // up removed, and one just added can be removed by its name.
    for (const GroupAppTarget& target : *additions)
        put(target);
    QStringList unresolved;
    QStringList removedLabels;
    for (const AppInput& input : edit.removeApps) {
        const TrimmedApp app(input);
        // Collected for the card as the call named it, whether or not the group holds the
        // application.
        if (!app.label().isEmpty())
            removedLabels.append(app.label());
        // An identifier takes precedence and the name beside it is then used only as a label. An
        // identifier the group lacks removes nothing and is not an error.
        if (!app.identifier.isEmpty()) {
            table.removeIf([&](const GroupAppTarget& target) { return target.bundleIdentifier == app.identifier; });
        } else if (!app.name.isEmpty()) {
            // Without an identifier the name decides, letter case ignored, and only the first
            // match in table order goes. Matching is on the full name, so "note" does not remove
            // "Notes".
            const auto named = std::find_if(table.begin(), table.end(), [&](const GroupAppTarget& target) {
                return target.appName.compare(app.name, Qt::CaseInsensitive) == 0;
            });
            if (named != table.end())
                table.erase(named);
            else
                unresolved.append(app.name);
        }
    }
    // All names that matched nothing are gathered first and reported together, and one of them is
    // enough to refuse the whole edit.
    if (!unresolved.isEmpty())
        return u"Could not find app target(s) to remove from this group: "_s + unresolved.join(u", "_s) +
               u". Use list_current_groups first."_s;
    EditedTargets edited;
    edited.apps = table;
    // Sorting waits until the removals are done, because a removal by name picks its match in the
    // order the targets were met.
    sortByLocalizedName(edited.apps, [](const GroupAppTarget& target) { return target.appName; });
    edited.sites = patched(group.websiteHosts, edit.addSites, edit.removeSites);
    edited.keywords = patched(group.websiteKeywords, edit.addKeywords, edit.removeKeywords);
    if (!additions->isEmpty())
        edited.lines.append(u"Add apps: "_s + firstFew(appNames(*additions)));
    if (!removedLabels.isEmpty())
        edited.lines.append(u"Remove apps: "_s + firstFew(removedLabels));
    // The outcome is shown beside the request, since additions already present and removals that
    // matched nothing make the two differ.
    if (!edit.addApps.isEmpty() || !edit.removeApps.isEmpty())
        edited.lines.append(u"Final apps"_s + kArrow + listOrNone(appNames(edited.apps)));
    return edited;
}

/// The card's lines after the application lines: the sites and keywords added and removed, and the adult-sites
/// list.
QStringList patchLines(const GroupEdit& edit, const EditedTargets& edited)
{
    // Used for both styles. After a replacement the add and remove lists are empty, so only the
    // adult-sites line can appear; the other lines then come from replacedTargets.
    QStringList lines;
    if (!edit.addSites.isEmpty())
        lines.append(u"Add sites: "_s + firstFew(edit.addSites));
    if (!edit.removeSites.isEmpty())
        lines.append(u"Remove sites: "_s + firstFew(edit.removeSites));
    if (!edit.addSites.isEmpty() || !edit.removeSites.isEmpty())
        lines.append(u"Final sites"_s + kArrow + listOrNone(edited.sites));
    if (!edit.addKeywords.isEmpty())
        lines.append(u"Add keywords: "_s + firstFew(edit.addKeywords));
    if (!edit.removeKeywords.isEmpty())
        lines.append(u"Remove keywords: "_s + firstFew(edit.removeKeywords));
    if (!edit.addKeywords.isEmpty() || !edit.removeKeywords.isEmpty())
        lines.append(u"Final keywords"_s + kArrow + listOrNone(edited.keywords));
    const auto onOff = [](bool on) { return on ? u"On"_s : u"Off"_s; };
    // Compares end states, so repeating the current setting adds no line.
    if (edit.finalAdult != edit.group.blocksAdultSites)
        lines.append(u"Adult-sites list: "_s + onOff(edit.group.blocksAdultSites) + kArrow + onOff(edit.finalAdult));
    return lines;
}

/// The items of `after` that `before` lacks, letter case ignored, in the order of `after`.
QStringList missingFrom(const QStringList& before, const QStringList& after)
{
    // For example, before ["A.com"] and after ["a.com", "b.com"] give ["b.com"].
    const QSet<QString> known = lowered(before);
    QStringList missing;
    for (const QString& item : after) {
        if (!known.contains(item.toLower()))
            missing.append(item);
    }
    return missing;
}

/// The names of the applications of `after` that `before` lacks, matched by identifier.
QStringList appsMissingFrom(const QList<GroupAppTarget>& before, const QList<GroupAppTarget>& after)
{
    // Unlike appKeys, the name is left out of the comparison: a target that was merely renamed
    // blocks the same application, so it is neither added nor removed.
    QSet<QString> known;
    for (const GroupAppTarget& target : before)
        known.insert(target.bundleIdentifier.toLower());
    QStringList missing;
    for (const GroupAppTarget& target : after) {
        if (!known.contains(target.bundleIdentifier.toLower()))
            missing.append(target.appName);
    }
    return missing;
}

/// What the edit makes the group block more of (tightens) and less of (loosens).
std::pair<QStringList, QStringList> groupEditEffect(const AppGroup& group, const EditedTargets& edited, bool adult)
{
    QStringList tightens;
    QStringList loosens;
    // The same helpers serve both directions: stored to edited finds what was gained, and with the
    // arguments swapped, edited to stored finds what was lost. Swapping either pair by mistake
    // would show the user a loosening as a tightening.
    const QStringList added = appsMissingFrom(group.appTargets, edited.apps) +
                              missingFrom(group.websiteHosts, edited.sites) +
                              missingFrom(group.websiteKeywords, edited.keywords);
    const QStringList removed = appsMissingFrom(edited.apps, group.appTargets) +
                                missingFrom(edited.sites, group.websiteHosts) +
                                missingFrom(edited.keywords, group.websiteKeywords);
    if (!added.isEmpty())
        tightens.append(u"blocks "_s + firstFew(added) + u" too"_s);
    if (adult && !group.blocksAdultSites)
        tightens.append(u"blocks adult sites too"_s);
    if (!removed.isEmpty())
        loosens.append(u"stops blocking "_s + firstFew(removed));
    if (!adult && group.blocksAdultSites)
        loosens.append(u"stops blocking adult sites"_s);
    // Both lists can be empty for an edit that is still staged, such as a plain rename of the
    // group.
    return {tightens, loosens};
}

/// The result's echo of what the call asked for.
QJsonObject updatePreview(const GroupEdit& edit)
{
    // Reports the additions and removals as requested, not what they came to: an application that
    // was already in the group is still listed as added.
    QJsonArray addedApps;
    if (!edit.replacesTargets) {
        for (const AppInput& input : edit.addApps) {
            const TrimmedApp app(input);
            addedApps.append(QJsonObject{{u"app_name"_s, app.label()}, {u"bundle_identifier"_s, app.identifier}});
        }
    }
    QJsonArray removedApps;
    for (const AppInput& input : edit.removeApps) {
        const TrimmedApp app(input);
        // Carries only the texts the call gave, so an application removed by name has no
        // bundle_identifier key, and an input with neither text is dropped.
        QJsonObject echo;
        if (!app.name.isEmpty())
            echo.insert(u"app_name"_s, app.name);
        if (!app.identifier.isEmpty())
            echo.insert(u"bundle_identifier"_s, app.identifier);
        if (!echo.isEmpty())
            removedApps.append(echo);
    }
    // The name and the adult-sites value are the resulting ones, so they are filled in even when
    // the call left them out.
    return {{u"new_name"_s, edit.finalName},
            {u"added_apps"_s, addedApps},
            {u"removed_apps"_s, removedApps},
            {u"added_websites"_s, QJsonArray::fromStringList(edit.addSites)},
            {u"removed_websites"_s, QJsonArray::fromStringList(edit.removeSites)},
            {u"added_keywords"_s, QJsonArray::fromStringList(edit.addKeywords)},
            {u"removed_keywords"_s, QJsonArray::fromStringList(edit.removeKeywords)},
            {u"blocks_adult_sites"_s, edit.finalAdult}};
}

} // namespace

MutationOutcome updateGroup(const QString& arguments, AppUsageTracker& tracker)
{
    // The edit, group and edited references below point into the two variants, so both must stay
    // alive until the function returns. Testing for the refusal text first is what makes each
    // std::get sure to find its value.
    const std::variant<GroupEdit, QString> read = readGroupEdit(arguments, tracker);
    if (const QString* refused = std::get_if<QString>(&read))
        return refusal(*refused);
    const GroupEdit& edit = std::get<GroupEdit>(read);
    const AppGroup& group = edit.group;

    // A call that only renames or only switches the adult-sites list also takes the patch path,
    // with nothing to add or remove.
    const std::variant<EditedTargets, QString> targets =
        edit.replacesTargets ? replacedTargets(edit) : patchedTargets(edit);
    if (const QString* refused = std::get_if<QString>(&targets))
        return refusal(*refused);
    const EditedTargets& edited = std::get<EditedTargets>(targets);
    QStringList lines;
    if (edit.nameGiven && edit.finalName != group.name)
        lines.append(u"Rename: "_s + quoted(group.name) + kArrow + quoted(edit.finalName));
    lines += edited.lines;
    lines += patchLines(edit, edited);

    const QString currentRef = groupRef(tracker, group.id);
    // Only the group's name is compared with exact letter case, so "news" to "News" is staged,
    // while the same change in a host or an application's name alone is not. The answer is a
    // success without a staged change, so the user gets no card for an edit with no effect.
    if (edit.finalName == group.name && appKeys(edited.apps) == appKeys(group.appTargets) &&
        lowered(edited.sites) == lowered(group.websiteHosts) &&
        lowered(edited.keywords) == lowered(group.websiteKeywords) && edit.finalAdult == group.blocksAdultSites)
        return {toolResult({{u"success"_s, true},
                            {u"unchanged"_s, true},
                            {u"group_ref"_s, currentRef},
                            {u"group_name"_s, group.name}}),
                std::nullopt};

    const auto [tightens, loosens] = groupEditEffect(group, edited, edit.finalAdult);
    // Holds the full resulting group under its existing id, so approval needs neither the
    // arguments nor the stored lists to work out the targets again.
    const PendingAgentMutation mutation{.id = QUuid::createUuid(),
                                        .kind = MutationUpdateGroup{{.name = edit.finalName,
                                                                     .appTargets = edited.apps,
                                                                     .websiteHosts = edited.sites,
                                                                     .websiteKeywords = edited.keywords,
                                                                     .blocksAdultSites = edit.finalAdult},
                                                                    group.id},
                                        .title = u"Edit group "_s + quoted(group.name),
                                        .summary = lines,
                                        .source = SuggestionSource::chat,
                                        .tightens = tightens,
                                        .loosens = loosens};
    // The outcome goes through stage so that the change is handed on only if the result text
    // really reports the success.
    return stage({{u"success"_s, true},
                  {u"requires_user_approval"_s, true},
                  {u"group_ref"_s, currentRef},
                  {u"group_name"_s, group.name},
                  {u"preview"_s, updatePreview(edit)}},
                 mutation);
}

MutationOutcome deleteGroup(const QString& arguments, const AppUsageTracker& tracker)
{
    const std::optional<DeleteGroupArgs> args = readToolArguments<DeleteGroupArgs>(arguments);
    if (!args)
        return refusal(u"Invalid arguments for delete_group."_s);
    const QString ref = args->group_ref.value_or(QString()).trimmed();
    if (ref.isEmpty())
        return refusal(u"group_ref is required for delete_group."_s);
    const std::optional<AppGroup> found = resolveGroup(std::nullopt, ref, std::nullopt, tracker);
    if (!found)
        return refusal(u"Could not find that group_ref."_s);
    const AppGroup& group = *found;

    // The time is read once, so every block is measured against the same moment.
    const Date now = tracker.now();
    // A one-time block counts only while its end lies ahead; one ending exactly now no longer
    // holds the group.
    const qint64 activeBlocks =
        std::count_if(tracker.sessionBlocks().cbegin(), tracker.sessionBlocks().cend(),
                      [&](const SessionBlock& block) { return block.groupID == group.id && block.blockedUntil > now; });
    // Rules count by group alone, whether or not they are in force at this moment, since deleting
    // the group would leave them pointing at nothing.
    const qint64 rules = std::count_if(tracker.recurringBlocks().cbegin(), tracker.recurringBlocks().cend(),
                                       [&](const RecurringBlock& rule) { return rule.groupID == group.id; });
    // Built with toolResult rather than refusal because it also returns the two counts as fields.
    // With 2 running blocks and 1 rule, the text reads "referenced by 2 active block(s) and 1
    // recurring rule(s)" and the fields hold 2 and 1.
    if (activeBlocks > 0 || rules > 0)
        return {toolResult({{u"success"_s, false},
                            {u"error"_s, u"Group is referenced by %1 active block(s) and %2 recurring rule(s). Delete "
                                         u"active one-time blocks and delete recurring rules first."_s.arg(activeBlocks)
                                             .arg(rules)},
                            {u"active_session_block_count"_s, activeBlocks},
                            {u"recurring_block_count"_s, rules}}),
                std::nullopt};

    // Lists what would be lost, skipping empty kinds; a group with no targets still gets the line
    // about permanence.
    QStringList lines;
    if (!group.appTargets.isEmpty())
        lines.append(u"Apps: "_s + firstFew(appNames(group.appTargets)));
    if (!group.websiteHosts.isEmpty())
        lines.append(u"Sites: "_s + firstFew(group.websiteHosts));
    if (!group.websiteKeywords.isEmpty())
        lines.append(u"Keywords: "_s + firstFew(group.websiteKeywords));
    lines.append(u"This is permanent."_s);
    // Only a group that no block uses is deleted, so nothing it lists is unblocked by it.
    const PendingAgentMutation mutation{.id = QUuid::createUuid(),
                                        .kind = MutationDeleteGroup{.groupID = group.id, .groupName = group.name},
                                        .title = u"Delete group "_s + quoted(group.name),
                                        .summary = lines,
                                        .source = SuggestionSource::chat,
                                        .loosens = {u"nothing; no block uses this group"_s}};
    return stage({{u"success"_s, true},
                  {u"requires_user_approval"_s, true},
                  {u"group_ref"_s, groupRef(tracker, group.id)},
                  {u"group_name"_s, group.name}},
                 mutation);
}

// The schema offers the patch fields only. updateGroup still accepts apps_json, websites_csv and
// keywords_csv, but they are not described here. A field added to this table also has to be read
// in readGroupEdit to have any effect.
AgentTool updateGroupTool()
{
    return {
        toolDefinition(
            toolnames::kUpdateGroup,
            u"Stage an existing group edit for user approval. Rename it, patch apps/sites/keywords, "
            u"and/or enable or disable its built-in adult-sites list. Omitted fields stay unchanged."_s,
            {
                {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                {u"new_name"_s, parameter(u"string"_s, u"Optional new name."_s)},
                {u"add_apps_json"_s,
                 parameter(u"string"_s,
                           u"JSON array of apps to add. Each item should include bundle_identifier; app_name is "
                           u"optional."_s)},
                {u"remove_apps_json"_s,
                 parameter(u"string"_s,
                           u"JSON array of apps to remove. bundle_identifier preferred; app_name also accepted."_s)},
                {u"add_websites_csv"_s, parameter(u"string"_s, u"Hosts to add (CSV/newline)."_s)},
                {u"remove_websites_csv"_s, parameter(u"string"_s, u"Hosts to remove (CSV/newline)."_s)},
                {u"add_keywords_csv"_s,
                 parameter(u"string"_s,
                           u"Keywords to add (CSV/newline). Use only when the user explicitly requests keyword-based "
                           u"blocking."_s)},
                {u"remove_keywords_csv"_s, parameter(u"string"_s, u"Keywords to remove (CSV/newline)."_s)},
                {u"blocks_adult_sites"_s,
                 parameter(u"boolean"_s,
                           u"Set true to enable or false to disable Vesperan's built-in adult-sites list for this "
                           u"group. Disabling remains blocked while the group has an active strict commitment."_s)},
            },
            {u"group_ref"_s}),
        answeringAtOnce([](const QString& arguments, const ToolContext& context) {
            return updateGroup(arguments, context.tracker);
        })};
}

// Requires group_ref in the schema, and deleteGroup still checks for it, since a blank value would
// satisfy the schema's required list.
AgentTool deleteGroupTool()
{
    return {toolDefinition(toolnames::kDeleteGroup,
                           u"Delete an existing group. Refuses if the group still has any active one-time or recurring "
                           u"blocks."_s,
                           {
                               {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                           },
                           {u"group_ref"_s}),
            answeringAtOnce([](const QString& arguments, const ToolContext& context) {
                return deleteGroup(arguments, context.tracker);
            })};
}

} // namespace vesper::agent::tools
