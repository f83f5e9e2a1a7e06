#pragma once

// What the hand-run measurement of the real application (bench/app-session) reads from it, off unless the
// environment asks: VESPER_PERFORMANCE_PROBE names what to report, comma-separated, on standard error:
//   painted  "vesper-probe painted EPOCH_MS" once the signed-in dashboard first reached the screen;
//   stalls   "vesper-probe stall GAP_MS at EPOCH_MS cpu CPU_MS" for each time the event loop, once woken, did not
//            come back to wait for over 50 ms (from the moment the loop runs: before, it is the start's time);
//            CPU_MS is the CPU time the window's thread used meanwhile;
//   wakes    every minute, "vesper-probe wakes N in 60 s" for the times the main thread's event loop woke, then one
//            "vesper-probe woke COUNT EVENT RECEIVER" line per kind of event that arrived, most frequent first.
// The stall watch times the loop's own edges and never wakes the process; the wake census counts those edges.

class QWidget;

namespace vesper::app {

/// Starts the stall watch and the wake census when asked for; does nothing otherwise.
void startStallProbe();
/// Reports the first paint of this widget, when asked for.
void reportFirstPaint(QWidget& dashboard);

} // namespace vesper::app
