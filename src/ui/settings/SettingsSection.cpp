/*
 * Keeps a settings page in existence only while the content view has its Settings section
 * selected. Each change of the content view's model runs follow(), which makes the page's model
 * and view on entry and destroys both on leaving. The chooser and the updater outlast these
 * rounds.
 */
#include "ui/settings/SettingsSection.h"

#include "ui/main/ContentView.h"
#include "ui/settings/HistoryExportDestination.h"
#include "ui/settings/SettingsPageModel.h"
#include "ui/settings/SettingsSheetView.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vesper::ui::settings {

SettingsSection* SettingsSection::install(ContentView& content, platform::AppUpdater& updater,
                                          std::unique_ptr<SaveDestinationChooser> saveDestination)
{
    QWidget* host = content.sections()->widget(static_cast<int>(ContentViewModel::Section::settings));
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog's parent is the content view and not the page, which comes and goes.
    if (!saveDestination)
        saveDestination = std::make_unique<FileDialogSaveDestinationChooser>(&content);
    auto* section = new SettingsSection(content, updater, std::move(saveDestination), host);
    layout->addWidget(section);
    return section;
}

SettingsSection::SettingsSection(ContentView& content, platform::AppUpdater& updater,
                                 std::unique_ptr<SaveDestinationChooser> saveDestination, QWidget* parent)
    : QWidget(parent), m_content(content), m_updater(updater), m_saveDestination(std::move(saveDestination))
{
    setObjectName(QStringLiteral("settingsSectionHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_content.model(), &ContentViewModel::changed, this, &SettingsSection::follow);
    // The signal covers later changes only; a section that is already selected needs this first
    // call.
    follow();
}

SettingsSection::~SettingsSection()
{
    // Members are destroyed before QWidget deletes its children, so without this the page would
    // outlive the model it refers to.
    delete m_page;
}

void SettingsSection::follow()
{
    const bool shown = m_content.model().selectedSection() == ContentViewModel::Section::settings;
    // The content model also changes for other reasons; the tests of m_page make such calls do
    // nothing.
    if (shown && !m_page) {
        m_model = std::make_unique<SettingsPageModel>(m_content.model().tracker(), m_content.authSession(), m_updater,
                                                      *m_saveDestination);
        m_page = new SettingsSheetView(*m_model, this);
        layout()->addWidget(m_page);
    } else if (!shown && m_page) {
        // The view goes before the model because it holds a reference to it.
        delete m_page;
        m_page = nullptr;
        m_model.reset();
    }
}

} // namespace vesper::ui::settings
