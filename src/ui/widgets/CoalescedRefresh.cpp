#include "ui/widgets/CoalescedRefresh.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include <algorithm>

namespace vesper::ui {

namespace {

/// A refresh asked for, and its owner: a refresh that goes away leaves a null in its place, and one whose owner went
/// away is not run (a view being taken down may still ask for its redraw, after its refresh went).
struct Entry
{
    CoalescedRefresh* refresh;
    QPointer<QObject> owner;
};

/// The refreshes asked for and not yet run, in the order first asked for, and whether a post will run them.
struct Pending
{
    QList<Entry> refreshes;
    bool posted = false;
};

/// Views live on the thread of the event loop that runs their redraws.
thread_local Pending pending;

/// Listed and still to run. An entry whose owner went away may name memory a new refresh now takes: it is not it.
bool isListed(const CoalescedRefresh* refresh, const QObject* owner)
{
    return std::ranges::any_of(pending.refreshes, [&](const Entry& entry) {
        return entry.refresh == refresh && entry.owner && entry.owner == owner;
    });
}

} // namespace

CoalescedRefresh::~CoalescedRefresh()
{
    for (Entry& entry : pending.refreshes) {
        if (entry.refresh == this)
            entry.refresh = nullptr;
    }
}

void CoalescedRefresh::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Taken back by done() and asked for again before it ran: it is listed once, where it was first asked for.
    if (!isListed(this, m_owner))
        pending.refreshes.append({this, m_owner});
    if (pending.posted)
        return;
    pending.posted = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &CoalescedRefresh::runPending, Qt::QueuedConnection);
}

void CoalescedRefresh::runPending()
{
    pending.posted = false;
    // Each is taken out before it runs: one asked for again by a redraw is listed anew, for the next post, and a
    // redraw that ends another view (or runs a nested event loop) leaves the list whole.
    for (qsizetype due = pending.refreshes.size(); due > 0 && !pending.refreshes.isEmpty(); --due) {
        const Entry entry = pending.refreshes.takeFirst();
        CoalescedRefresh* refresh = entry.refresh;
        if (!refresh || !entry.owner || !refresh->m_scheduled)
            continue;
        refresh->m_scheduled = false;
        refresh->m_refresh();
    }
}

} // namespace vesper::ui
