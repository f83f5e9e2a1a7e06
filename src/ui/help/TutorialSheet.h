#pragma once

#include <QDialog>

namespace vesper::ui {

class FirstLaunchTutorialView;
class TutorialPresentation;

/// The first-launch tutorial as a window-modal sheet; it cannot be dismissed until its close button shows.
class TutorialSheet final : public QDialog
{
    Q_OBJECT

public:
    TutorialSheet(TutorialPresentation& presentation, const QString& videoPath, QWidget* parent = nullptr);

    FirstLaunchTutorialView* view() const { return m_view; }

    /// Escape and the window's own close: refused while the close button waits.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TutorialPresentation& m_presentation;
    FirstLaunchTutorialView* m_view;
};

} // namespace vesper::ui
