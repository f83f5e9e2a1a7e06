#pragma once

#include <functional>
#include <optional>

namespace vesper::test {

/// How many times longer than on a calm machine a test gives the world outside its own code (a desktop, a browser,
/// another process, the event loop under load) to do what it waits for, as a wait begins: the run's factor, or the
/// machine's load per core at that moment when it is higher, at most 10. A machine that gets busier after the run
/// started stretches the waits that begin then. The one rule of the suite: the tests' scripts ask vesper-time-scale,
/// which answers with this function.
double timeScale();

/// The run's factor: VESPER_TEST_TIME_SCALE when set (scripts/test sets it for the suite), otherwise the machine's
/// load per core when the test program started; between 1 and 10. Child processes inherit it, and are told where
/// vesper-time-scale is (VESPER_TEST_TIME_SCALE_PROGRAM), so that the scripts the tests run agree.
double runTimeScale();

/// The rule: the larger of the run's factor and the load per core now (none when it cannot be read), between 1 and 10.
double timeScaleFor(double runFactor, std::optional<double> loadPerCore);

/// Reads the machine's load per core: its load over the last minute over its cores; nothing when it cannot be read.
using LoadReading = std::function<std::optional<double>()>;
/// Puts this reading in place of the machine's, for tests of the rule; returns the one it replaces, to put back.
LoadReading replaceLoadReading(LoadReading reading);

/// A deadline of the tests, stretched by the time scale as it is now.
int scaledMilliseconds(int milliseconds);
double scaledSeconds(double seconds);
/// For deadlines given in whole seconds: stretched, and rounded up so that it never comes sooner.
int scaledWholeSeconds(int seconds);

} // namespace vesper::test
