#pragma once

#include "ui/settings/HistoryExportDestination.h"

#include <QWidget>

#include <memory>

namespace vesper::platform {
class AppUpdater;
}

namespace vesper::ui {
class ContentView;
}

namespace vesper::ui::settings {

class SettingsPageModel;
class SettingsSheetView;

/// Holds the settings page in the content view's Settings section and makes it anew each time the section is
/// shown anew, so its transient state (drafts, status notes) starts over.
class SettingsSection final : public QWidget
{
    Q_OBJECT

public:
    /// Fills the content view's (empty) settings page; the chooser stands in for the save dialog when given.
    static SettingsSection* install(ContentView& content, platform::AppUpdater& updater,
                                    std::unique_ptr<SaveDestinationChooser> saveDestination = nullptr);
    ~SettingsSection() override;

    /// The page on show; none while another section is shown.
    SettingsSheetView* page() const { return m_page; }
    SettingsPageModel* pageModel() const { return m_model.get(); }

private:
    SettingsSection(ContentView& content, platform::AppUpdater& updater,
                    std::unique_ptr<SaveDestinationChooser> saveDestination, QWidget* parent);
    void follow();

    ContentView& m_content;
    platform::AppUpdater& m_updater;
    std::unique_ptr<SaveDestinationChooser> m_saveDestination;
    std::unique_ptr<SettingsPageModel> m_model;
    SettingsSheetView* m_page = nullptr;
};

} // namespace vesper::ui::settings
