/*
 * Drives the live settings section through the content view's model and takes it at three scroll
 * positions, then with its deletion confirmation open. A completed run ends with the scroll at the
 * top and the dashboard selected.
 */
#include "SettingsScreens.h"

#include "app/VesperApp.h"
#include "ui/main/ContentView.h"
#include "ui/settings/SettingsPageModel.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsSheetView.h"

#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

namespace vesper::screenshots {

void shootSettingsScreens(Shooter& shoot, app::VesperApp&, ui::ContentView& content)
{
    ui::ContentViewModel& model = content.model();
    model.selectSection(ui::ContentViewModel::Section::settings);
    auto* section = content.findChild<ui::settings::SettingsSection*>();
    // Without a section, or if its page never appears, this returns with no pictures taken and
    // settings still selected.
    if (!section || !waitFor([&] { return section->page() != nullptr; }))
        return;
    settle();
    // The maximum is read once, after settling: 900 would give stops at 0, 450 and 900.
    QScrollBar* scroll = section->page()->scrollArea()->verticalScrollBar();
    // Top, middle and end of the column: every card is on one of them.
    const int steps[] = {0, scroll->maximum() / 2, scroll->maximum()};
    const char* names[] = {"settings-top", "settings-middle", "settings-end"};
    for (int i = 0; i < 3; ++i) {
        scroll->setValue(steps[i]);
        shoot.window(QString::fromLatin1(names[i]));
    }

    section->pageModel()->setShowsNSFWHistoryDeletionConfirmation(true);
    if (waitFor([&] { return section->page()->deletionConfirmation() != nullptr; })) {
        shoot.widget(QStringLiteral("settings-nsfw-deletion"), *section->page()->deletionConfirmation());
        // Rejecting dismisses the dialog without confirming the deletion.
        section->page()->deletionConfirmation()->reject();
    }
    scroll->setValue(0);
    model.selectSection(ui::ContentViewModel::Section::dashboard);
}

} // namespace vesper::screenshots
