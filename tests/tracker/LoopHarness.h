#pragma once

#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/ApplicationEnforcer.h"
#include "tracker/CollaboratorHarness.h"
#include "tracker/DayRefresh.h"
#include "tracker/HardLockRelaunchAgent.h"
#include "tracker/RuleBook.h"
#include "tracker/RuleEditor.h"
#include "tracker/TimelineFeed.h"
#include "tracker/TrackingLoop.h"
#include "tracker/TrendsFeed.h"
#include "tracker/WebsiteEnforcer.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vesper::test::collaborators {

/// The day's refresh, noting what the loop asked of it in order ("reload <timeline> <summary>", "after save",
/// "summary <force>") instead of running it.
class NotedDayRefresh final : public tracker::DayRefresh
{
public:
    using DayRefresh::DayRefresh;

    void reload(bool timeline, bool summary) override
    {
        asked.append(QStringLiteral("reload %1 %2").arg(timeline).arg(summary));
    }
    void afterSessionSave() override { asked.append(QStringLiteral("after save")); }
    void refreshSummary(Date, bool force) override { asked.append(QStringLiteral("summary %1").arg(force)); }

    QStringList asked;
};

/// The tracking loop and the rule editor over their parts, with no tracker around them: the rule book saves into an
/// in-memory store, the desktop is scripted, website blocking is off, and what the loop asks of the day's refresh is
/// noted in order instead of run.
struct LoopHarness
{
    explicit LoopHarness(Date start = kTestNoon)
        : recorder(true, start),
          book(&store, recorder.base.day, std::nullopt, recorder.base.errors, recorder.base.fields.publisher()),
          timeline(recorder.sessions, recorder.base.day, recorder.base.clock, adultSites, nullptr, recorder.base.errors,
                   recorder.base.fields.publisher()),
          relaunch(nullptr, recorder.base.clock, recorder.base.errors),
          workspace(std::make_shared<platform::doubles::ScriptedWorkspace>()),
          killer(
              workspace,
              [this](const platform::RunningApplication& application) {
                  return loop.blockedApp(application, recorder.base.clock.now());
              },
              recorder.base.errors),
          websites(nullptr, nullptr, timeline.adultHostPredicate(), recorder.base.errors),
          trends(nullptr, recorder.sessions, recorder.base.day, timeline, book, recorder.base.errors,
                 recorder.base.fields.publisher()),
          dayRefresh(recorder.sessions, timeline, trends, recorder.base.fields.publisher(), recorder.base.clock),
          reloads(dayRefresh.asked),
          loop({book, recorder.sessions, recorder.base.day, timeline, relaunch, killer, websites, recorder.base.errors,
                recorder.base.fields.publisher(), recorder.base.clock, dayRefresh},
               {.workspace = workspace,
                .loginItem = nullptr,
                .alarm = nullptr,
                .shouldApplySystemWebsiteBlocking = false,
                .shouldManageSystemLoginItem = false}),
          editor(
              {loop, book, recorder.sessions, recorder.base.day, relaunch, recorder.base.errors, recorder.base.clock})
    {
    }

    platform::doubles::ManualClock& clock() { return recorder.base.clock; }
    const std::optional<QString>& error() const { return recorder.base.errors.message(); }
    /// The blocking state as last saved, if ever.
    std::optional<QString> stored() const { return store.string(tracker::RuleBook::kBlockingStateKey); }

    RecorderParts recorder;
    platform::doubles::InMemoryKeyValueStore store;
    AdultSiteBlocklist adultSites{std::nullopt};
    tracker::RuleBook book;
    tracker::TimelineFeed timeline;
    tracker::HardLockRelaunchAgent relaunch;
    std::shared_ptr<platform::doubles::ScriptedWorkspace> workspace;
    tracker::ApplicationEnforcer killer;
    tracker::WebsiteEnforcer websites;
    tracker::TrendsFeed trends;
    NotedDayRefresh dayRefresh;
    /// What the loop asked of the day's refresh, in order.
    QStringList& reloads;
    tracker::TrackingLoop loop;
    tracker::RuleEditor editor;
};

} // namespace vesper::test::collaborators
