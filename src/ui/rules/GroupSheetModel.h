#pragma once

#include "model/BlockModel.h"
#include "model/Suggestions.h"
#include "platform/AppChooser.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesper {

class AdultSiteBlocklist;
class AppUsageTracker;

namespace ui {

/// The target whose refused removal explains itself in a popover: an application by its bundle identifier as
/// stored, a website or keyword entry lower-cased.
struct RemovalLockTooltip
{
    enum class Kind { app, website, keyword };

    Kind kind = Kind::app;
    QString text{};

    /// "app-", "website-" or "keyword-" and the text.
    QString id() const;
    bool operator==(const RemovalLockTooltip&) const = default;
};

/// The state behind the app group sheet, without widgets: the name step and the targets step with its
/// applications, websites, keywords, adult-site switch, the week's suggestions and the lock that keeps the saved
/// targets of a strictly held group. Its refusals go to the tracker's error text; it calls one tracker operation
/// to save.
class GroupSheetModel final : public QObject
{
    Q_OBJECT

public:
    enum class Step { basics = 0, targets = 1 };
    enum class TargetField { website, keyword };

    /// What the sheet opens on, fixed for its life.
    struct Inputs
    {
        /// The group being edited; absent when a group is created.
        std::optional<AppGroup> existingGroup{};
        /// Contents to start from when no group is edited; its id is not used.
        std::optional<AppGroupDraft> initialDraft{};
        /// Called after a successful save with the trimmed name.
        std::function<void(const QString&)> onSaveSuccess{};
    };

    GroupSheetModel(AppUsageTracker& tracker, AdultSiteBlocklist& adultSites, platform::AppChooser& chooser,
                    Inputs inputs, QObject* parent = nullptr);

    static constexpr qsizetype kSuggestionLimit = 10;
    static constexpr double kSuggestionMinimumDuration = 900;

    // State.
    Step step() const { return m_step; }
    const QString& groupName() const { return m_groupName; }
    const QList<GroupAppTarget>& appTargets() const { return m_appTargets; }
    const QString& websiteInput() const { return m_websiteInput; }
    const QStringList& websiteTargets() const { return m_websiteTargets; }
    const QString& websiteKeywordInput() const { return m_websiteKeywordInput; }
    const QStringList& websiteKeywordTargets() const { return m_websiteKeywordTargets; }
    bool isURLKeywordInfoPresented() const { return m_isURLKeywordInfoPresented; }
    bool blocksAdultSites() const { return m_blocksAdultSites; }
    const QList<BlockSuggestion>& weeklySuggestions() const { return m_weeklySuggestions; }
    const std::optional<RemovalLockTooltip>& removalLockTooltip() const { return m_removalLockTooltip; }
    const std::optional<AppGroup>& existingGroup() const { return m_inputs.existingGroup; }
    bool isEditing() const { return m_inputs.existingGroup.has_value(); }

    void setGroupName(const QString& name);
    void setWebsiteInput(const QString& text);
    void setWebsiteKeywordInput(const QString& text);
    void setBlocksAdultSites(bool on);
    void setURLKeywordInfoPresented(bool presented);

    // Derived values, computed when read.
    bool canProceed() const;
    /// No group is edited, or the edited group is not strictly held at the tracker's now.
    bool canRemoveSavedTargets() const;
    QSet<QString> savedAppBundleIdentifiers() const;
    QSet<QString> savedWebsiteHosts() const;
    QSet<QString> savedWebsiteKeywords() const;
    /// "Create App Group" or "Save App Group".
    QString saveButtonTitle() const;
    bool canAddWebsite() const { return !m_websiteInput.trimmed().isEmpty(); }
    bool canAddKeyword() const { return !m_websiteKeywordInput.trimmed().isEmpty(); }
    /// The adult-site switch may not be turned off: the group as saved holds the list and a strict block holds it.
    bool isAdultSiteSwitchLocked() const;
    /// The switch's hover help: why it is locked, or empty.
    QString adultSiteSwitchHelp() const;
    /// What the adult-site list adds, or why it is unavailable; loads the list on first need.
    QString adultSiteDescription() const;
    /// The suggestions shown: the first ten.
    QList<BlockSuggestion> shownSuggestions() const;

    // Moving between the steps.
    /// The sheet came on screen: loads the suggestions.
    void appeared();
    void next();
    /// Return in the name field: moves on only from the name step and with a name.
    void submitName();
    void back();

    /// Saves through the tracker; true when it took the group, which also calls onSaveSuccess and asks the sheet
    /// to close.
    bool save();

    // Applications.
    /// Opens the chooser modal to the window; its pick is added as addChosenApplication says.
    void addAppFromChooser(QObject* window);
    /// Adds a picked application, or writes why it cannot be added.
    void addChosenApplication(const std::optional<platform::ChosenApplication>& chosen);
    void removeAppTarget(const GroupAppTarget& target);

    // Websites and keywords.
    void addWebsiteTarget();
    void addKeywordTarget();
    void removeWebsiteTarget(const QString& entry);
    void removeKeywordTarget(const QString& entry);

    // The removal lock.
    /// What may be removed now, worked out once for all rows of a redraw: the lock may read today's usage.
    struct Removals
    {
        bool savedTargetsRemovable = true;
        QSet<QString> savedApps{};
        QSet<QString> savedHosts{};
        QSet<QString> savedKeywords{};

        bool appRemovable(const QString& bundleIdentifier) const
        {
            return savedTargetsRemovable || !savedApps.contains(bundleIdentifier);
        }
        bool textRemovable(const QString& entry, const QSet<QString>& savedValues) const
        {
            return savedTargetsRemovable || !savedValues.contains(entry.toLower());
        }
    };
    Removals removals() const;
    bool canRemoveAppTarget(const QString& bundleIdentifier) const;
    bool canRemoveTextTarget(const QString& entry, const QSet<QString>& savedValues) const;
    bool canRemoveSuggestionTarget(const BlockSuggestion& suggestion) const;
    /// A click on a remove button: runs the removal when allowed, else shows the lock's popover at that button.
    void pressRemoveButton(const RemovalLockTooltip& tooltip, bool canRemove, const std::function<void()>& onRemove);
    /// The popover of that button was dismissed: clears the tooltip if it is still that one.
    void dismissRemovalLockTooltip(const RemovalLockTooltip& tooltip);

    // Suggestions.
    bool isSuggestionSelected(const BlockSuggestion& suggestion) const;
    void toggleSuggestion(const BlockSuggestion& suggestion);

Q_SIGNALS:
    /// Any state changed; the sheet redraws.
    void changed();
    /// The group was saved: the sheet closes.
    void dismissRequested();

private:
    void setStep(Step step);
    void loadWeeklySuggestions();
    void refuse(const QString& message);

    AppUsageTracker& m_tracker;
    AdultSiteBlocklist& m_adultSites;
    platform::AppChooser& m_chooser;
    Inputs m_inputs;

    Step m_step = Step::basics;
    QString m_groupName;
    QList<GroupAppTarget> m_appTargets;
    QString m_websiteInput;
    QStringList m_websiteTargets;
    QString m_websiteKeywordInput;
    QStringList m_websiteKeywordTargets;
    bool m_isURLKeywordInfoPresented = false;
    bool m_blocksAdultSites = false;
    QList<BlockSuggestion> m_weeklySuggestions;
    std::optional<RemovalLockTooltip> m_removalLockTooltip;
};

/// The caption under an application's name: the identifier's dot-separated parts, a leading "com" of three or
/// more parts dropped, the first letter of the first part in capitals, joined with blanks ("com.acme.TextPad"
/// gives "Acme TextPad").
QString bundleIdentifierCaption(const QString& bundleIdentifier);

/// Seconds of use as rounded whole minutes: "15m", "1h", "1h 30m".
QString suggestionDurationText(double seconds);

/// Shared texts of the sheet.
inline const QString kRemovalLockPopoverText =
    QStringLiteral("This target can't be removed right now because the app group is being used by a strict block. "
                   "Queue unlock and wait for the lock to clear before removing saved targets.");
inline const QString kStrictLockNotice = QStringLiteral(
    "Strict block active for this group. You can add targets now, but removals unlock after a queued 1-hour delay.");

} // namespace ui
} // namespace vesper
