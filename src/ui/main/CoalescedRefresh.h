#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace vesper::ui {

/// A view's redraw from its model, run once at the end of the event-loop turn however often it is asked for in that
/// turn. A redraw made directly in between calls done(), and the pending one then has nothing left to do.
class CoalescedRefresh
{
public:
    CoalescedRefresh(QObject* owner, std::function<void()> refresh) : m_owner(owner), m_refresh(std::move(refresh)) {}

    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, m_owner, [this] {
            if (!m_scheduled)
                return;
            m_scheduled = false;
            m_refresh();
        });
    }
    void done() { m_scheduled = false; }
    bool isScheduled() const { return m_scheduled; }

private:
    QObject* m_owner;
    std::function<void()> m_refresh;
    bool m_scheduled = false;
};

} // namespace vesper::ui
