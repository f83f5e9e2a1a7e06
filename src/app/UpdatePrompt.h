#pragma once

#include "platform/Updater.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace vesper::platform {
class AppUpdater;
}

namespace vesper::app {

/// The update service's own word to the user: a new release (with a button to its page in the browser), or, for
/// a check the user asked for, that there is none or why the check failed. Nothing is downloaded or run.
class UpdatePrompt final : public QObject
{
    Q_OBJECT

public:
    UpdatePrompt(platform::AppUpdater& updater, QWidget* window);

    /// The prompt on show, if any.
    QMessageBox* box() const { return m_box; }

private:
    void present(const platform::UpdateCheckResult& result);

    platform::AppUpdater& m_updater;
    QWidget* m_window;
    QPointer<QMessageBox> m_box;
};

} // namespace vesper::app
