#pragma once

namespace vesper::tracker {

/// What a start can hold back from the tracker's construction, each piece until it is released by name.
enum class StartHold {
    /// The tracking (with startTracking): the desktop's events, the front application's session, the enforcement
    /// timers and their pass over the rules, the browsers' rules.
    tracking,
    /// The trends' background builds (see backgroundTrendsSnapshotBuilder), which read the whole history.
    trendsBuilds,
    /// The blocking state's write-back at the start (rows renewed, records pruned): a 0.5 MB document with many rules.
    /// A save asked for before the release writes it at once, and the release then has nothing left to write.
    startSave,
    /// The memory the first day read other than today's takes, made ready (written once) while nothing waits rather
    /// than when that read comes.
    dayReadMemory,
};

/// The moments of a start that shows the window, in the order they come.
enum class StartMoment {
    /// The window's first showing, with which the restore of a stored session begins.
    windowShown,
    /// The first frame of whatever page the window shows is out (or the window was hidden, or is not exposed soon
    /// after the start's work).
    firstFrame,
    /// The first page past the restore (the dashboard, or the sign-in screen) has been painted, or the window was
    /// hidden before that.
    firstPage,
};

/// One piece the start holds back: its name in the start's debug lines, and the moment that lets it go.
struct StartHoldRow
{
    StartHold hold;
    const char* name;
    StartMoment moment;
};

/// Every piece the tracker holds back at a start that shows the window, in the order they go: the tracker holds what
/// this lists, and the window lets each go at its moment.
inline constexpr StartHoldRow kStartHolds[] = {
    // The tracking begins once the first frame is out, whichever page it shows: the rules' active blocks and the day
    // the window shows are read before all the same.
    {StartHold::tracking, "tracking", StartMoment::firstFrame},
    // Nothing on the first page past the restore needs the whole history, nor shows the blocking state being written
    // back; the first other day shown finds its memory written meanwhile.
    {StartHold::trendsBuilds, "trends builds", StartMoment::firstPage},
    {StartHold::startSave, "start save", StartMoment::firstPage},
    {StartHold::dayReadMemory, "day read memory", StartMoment::firstPage},
};

} // namespace vesper::tracker
