// The views' redraws at the end of the event-loop turn: once each however often asked for, in the order first asked
// for, all of one turn's from a single posted event (each post is a system call that wakes the loop).

#include "ui/widgets/CoalescedRefresh.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vesper::ui {
namespace {

/// Counts the events the loop delivers that run queued calls or zero timers.
class PostCounter : public QObject
{
public:
    PostCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~PostCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int posts = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall || event->type() == QEvent::Timer)
            ++posts;
        return QObject::eventFilter(watched, event);
    }
};

/// A view with its redraw, which notes its name and then does what the test asks of it.
struct View
{
    View(QString name, QStringList& log)
        : refresh(&owner, [this, name, &log] {
              log.append(name);
              if (then)
                  then();
          })
    {
    }
    QObject owner;
    std::function<void()> then;
    CoalescedRefresh refresh;
};

TEST(CoalescedRefresh, TheRedrawsAskedForInOneTurnRunOnceEachInTheOrderFirstAskedForFromOnePost)
{
    QCoreApplication::processEvents();
    QStringList log;
    View timeline(QStringLiteral("timeline"), log);
    View summary(QStringLiteral("summary"), log);
    View rules(QStringLiteral("rules"), log);
    PostCounter counter;
    timeline.refresh.schedule();
    summary.refresh.schedule();
    timeline.refresh.schedule();
    rules.refresh.schedule();
    summary.refresh.schedule();
    EXPECT_TRUE(log.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{QStringLiteral("timeline"), QStringLiteral("summary"), QStringLiteral("rules")}));
    EXPECT_EQ(counter.posts, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 3);
}

TEST(CoalescedRefresh, ARedrawDoneGoneOrAskedForAgainByARedrawRunsAsItsViewNowNeeds)
{
    QCoreApplication::processEvents();
    QStringList log;
    auto first = std::make_unique<View>(QStringLiteral("first"), log);
    auto drawnDirectly = std::make_unique<View>(QStringLiteral("drawn directly"), log);
    auto closed = std::make_unique<View>(QStringLiteral("closed"), log);
    auto endedByFirst = std::make_unique<View>(QStringLiteral("ended by the first"), log);
    auto last = std::make_unique<View>(QStringLiteral("last"), log);
    int firstRuns = 0;
    first->then = [&] {
        // Its redraw ends a view whose redraw is due after it, and asks for itself once more.
        endedByFirst.reset();
        if (++firstRuns == 1)
            first->refresh.schedule();
    };
    first->refresh.schedule();
    drawnDirectly->refresh.schedule();
    closed->refresh.schedule();
    endedByFirst->refresh.schedule();
    last->refresh.schedule();
    drawnDirectly->refresh.done();
    closed.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{QStringLiteral("first"), QStringLiteral("last"), QStringLiteral("first")}));

    // Done, then asked for again in the same turn: it runs once, at its first place.
    drawnDirectly->refresh.schedule();
    last->refresh.schedule();
    drawnDirectly->refresh.done();
    drawnDirectly->refresh.schedule();
    QCoreApplication::processEvents();
    EXPECT_EQ(log.mid(3), (QStringList{QStringLiteral("drawn directly"), QStringLiteral("last")}));

    // Its owner gone before the turn ended (a view taken down while its redraw was pending): it does not run.
    auto owner = std::make_unique<QObject>();
    CoalescedRefresh orphan(owner.get(), [&] { log.append(QStringLiteral("orphan")); });
    orphan.schedule();
    last->refresh.schedule();
    owner.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(log.mid(5), QStringList{QStringLiteral("last")});
}

} // namespace
} // namespace vesper::ui
