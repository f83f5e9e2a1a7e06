#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace vesper::app {

/// Once the widget has painted, runs the action after the events the paint queued, so that the frame is out; then
/// goes. It goes with the widget, the action unrun, when the widget goes first.
class FirstPaintWatch final : public QObject
{
public:
    /// Where the paint is seen: by the widget's own filters (the one installed last first), or from the application
    /// ahead of them all, so that the action runs ahead of what those queue.
    enum class Seen { withTheWidgetsFilters, aheadOfTheWidgetsFilters };

    FirstPaintWatch(QWidget& widget, std::function<void()> action, Seen seen = Seen::withTheWidgetsFilters);
    ~FirstPaintWatch() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    std::function<void()> m_action;
};

/// Runs the action once the widget has first painted, after the events of that paint (the frame is out).
void whenFirstPainted(QWidget& widget, std::function<void()> action);

} // namespace vesper::app
