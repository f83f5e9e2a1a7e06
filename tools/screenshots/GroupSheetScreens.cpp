/*
 * Walks the app group sheet through its steps with scripted input and saves a picture at each
 * stop. The first function builds a new group, then opens the sheet of a group that a strict block
 * holds; the second pictures only the held group, and both skip that part when no group is held.
 * The input goes partly through the sheet's own fields and partly through its model, whose calls
 * act on what was typed just before. The sheets are closed with reject(), and the tracker's error
 * message is cleared after a held sheet because later screens share that tracker.
 */
#include "GroupSheetScreens.h"

#include "app/VesperApp.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/ScriptedAppChooser.h"
#include "tracker/AppUsageTracker.h"
#include "ui/main/ContentView.h"
#include "ui/rules/GroupSheet.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace vesper::screenshots {

namespace {

// QLineEdit::setText() does not emit textEdited, which Qt keeps for edits by the user, so the
// signal is emitted by hand for whatever listens to it. A field name that matches nothing is
// passed over silently, and the picture then simply lacks the text.
void typeInto(ui::GroupSheet& sheet, const char* field, const QString& text)
{
    if (auto* edit = sheet.findChild<QLineEdit*>(QString::fromUtf8(field))) {
        edit->setText(text);
        emit edit->textEdited(text);
    }
}

/// The first group that a strict block holds now.
std::optional<AppGroup> heldGroup(AppUsageTracker& tracker)
{
    for (const AppGroup& group : tracker.appGroups()) {
        // The lock is judged at the tracker's own time, not the system's. The optional holds a
        // copy of the group, so it stays usable while the sheet works on the tracker.
        if (tracker.rules().isGroupStrictLocked(group.id, tracker.now()))
            return group;
    }
    return std::nullopt;
}

} // namespace

void shootGroupSheetScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content)
{
    AppUsageTracker& tracker = *vesper.tracker();
    // Declared outside the scopes of both sheets, so it outlives each sheet that is given it.
    platform::doubles::ScriptedAppChooser chooser;

    {
        ui::GroupSheet sheet(tracker, AdultSiteBlocklist::shared(), chooser, {}, &content);
        sheet.open();
        typeInto(sheet, "groupNameField", QStringLiteral("Deep work"));
        shoot.widget(QStringLiteral("group-sheet-name"), sheet);

        ui::GroupSheetModel& model = sheet.model();
        model.next();
        // The answer has to be queued before addAppFromChooser() asks for it.
        chooser.queue(platform::ChosenApplication{QStringLiteral("/usr/share/applications/org.mozilla.firefox.desktop"),
                                                  QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox")});
        model.addAppFromChooser(&sheet);
        typeInto(sheet, "websiteField", QStringLiteral("https://www.instagram.com/explore"));
        model.addWebsiteTarget();
        typeInto(sheet, "keywordField", QStringLiteral("trailer, highlights"));
        model.addKeywordTarget();
        // The first website suggestion joins the group.
        for (const BlockSuggestion& suggestion : model.shownSuggestions()) {
            if (suggestion.kind == BlockSuggestion::Kind::website) {
                // The loop ends right after the toggle: one suggestion is enough, and the toggle
                // may change the list being walked.
                model.toggleSuggestion(suggestion);
                break;
            }
        }
        shoot.widget(QStringLiteral("group-sheet-targets"), sheet);
        model.setURLKeywordInfoPresented(true);
        shoot.screen(QStringLiteral("group-sheet-keyword-info"));
        model.setURLKeywordInfoPresented(false);
        sheet.reject();
    }

    // A group held by the demo's strict one-time block.
    const std::optional<AppGroup> held = heldGroup(tracker);
    if (!held)
        return;
    ui::GroupSheet sheet(tracker, AdultSiteBlocklist::shared(), chooser, {.existingGroup = held}, &content);
    sheet.open();
    typeInto(sheet, "websiteField", QStringLiteral("twitter.com"));
    sheet.model().addWebsiteTarget();
    shoot.widget(QStringLiteral("group-sheet-strict"), sheet);
    if (!held->websiteHosts.isEmpty()) {
        // The remove buttons share one object name, so the wanted one is found by its tooltip id:
        // a first host of "Example.com" gives "website-example.com". The host comes from the group
        // as it was before the sheet opened, so the site typed above is never the one picked.
        const QString id = QStringLiteral("website-") + held->websiteHosts.first().toLower();
        for (QAbstractButton* button : sheet.findChildren<QAbstractButton*>(QStringLiteral("removeTargetButton"))) {
            if (button->property("removalLockTooltipId").toString() == id) {
                button->click();
                break;
            }
        }
        shoot.screen(QStringLiteral("group-sheet-strict-popover"));
    }
    sheet.reject();
    tracker.setErrorMessage(std::nullopt);
}

// Sets no palette itself: the caller must have put the dark one in place before the sheet is built
// here.
void shootGroupSheetDarkScreen(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content)
{
    AppUsageTracker& tracker = *vesper.tracker();
    const std::optional<AppGroup> held = heldGroup(tracker);
    if (!held)
        return;
    platform::doubles::ScriptedAppChooser chooser;
    ui::GroupSheet sheet(tracker, AdultSiteBlocklist::shared(), chooser, {.existingGroup = held}, &content);
    sheet.open();
    shoot.widget(QStringLiteral("group-sheet-strict-dark"), sheet);
    sheet.reject();
    tracker.setErrorMessage(std::nullopt);
}

} // namespace vesper::screenshots
