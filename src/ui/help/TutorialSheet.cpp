#include "ui/help/TutorialSheet.h"

#include "ui/help/FirstLaunchTutorialView.h"
#include "ui/help/TutorialPresentation.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace vesper::ui {

TutorialSheet::TutorialSheet(TutorialPresentation& presentation, const QString& videoPath, QWidget* parent)
    : QDialog(parent), m_presentation(presentation),
      m_view(new FirstLaunchTutorialView(presentation, FirstLaunchTutorialView::Kind::firstLaunch, videoPath, this))
{
    setObjectName(QStringLiteral("tutorialSheet"));
    setWindowTitle(QStringLiteral("Welcome to Vesperan"));
    setWindowModality(Qt::WindowModal);
    // Closing waits for the view's own close button; Escape is refused until it shows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Ideally 900 wide; the height follows the 16:9 video.
    setMinimumSize(760, m_view->heightAtWidth(760));
    resize(900, m_view->heightAtWidth(900));
}

void TutorialSheet::reject()
{
    if (!m_presentation.tutorialCanDismiss())
        return;
    m_presentation.dismissFirstLaunchTutorial();
}

void TutorialSheet::closeEvent(QCloseEvent* event)
{
    // No close button in the title bar: a close that still arrives comes from the application quitting or the
    // window manager, and refusing it would keep the application from quitting.
    event->accept();
    m_presentation.dismissFirstLaunchTutorial();
}

} // namespace vesper::ui
