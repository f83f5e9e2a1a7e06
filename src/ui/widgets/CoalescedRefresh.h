#pragma once

#include <QObject>

#include <functional>

namespace vesper::ui {

/// A view's redraw from its model, run once at the end of the event-loop turn however often it is asked for in that
/// turn. A redraw made directly in between calls done(), and the pending one then has nothing left to do. The redraws
/// asked for in one turn share one posted event (each post wakes the event loop through a system call, and a window
/// switch asks several views at once), and run in the order they were first asked for.
class CoalescedRefresh
{
public:
    /// The owner is the view the redraw belongs to: a redraw pending when it goes away does not run.
    CoalescedRefresh(QObject* owner, std::function<void()> refresh) : m_owner(owner), m_refresh(std::move(refresh)) {}
    ~CoalescedRefresh();
    CoalescedRefresh(const CoalescedRefresh&) = delete;
    CoalescedRefresh& operator=(const CoalescedRefresh&) = delete;

    void schedule();
    void done() { m_scheduled = false; }
    bool isScheduled() const { return m_scheduled; }

private:
    /// Runs the redraws asked for until now; those asked for again while they run wait for the next post.
    static void runPending();

    QObject* m_owner;
    std::function<void()> m_refresh;
    bool m_scheduled = false;
};

} // namespace vesper::ui
