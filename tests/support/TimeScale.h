#pragma once

namespace vesper::test {

/// How many times longer than on a calm machine a test gives the world outside its own code (a desktop, a browser,
/// another process, the event loop under load) to do what it waits for. One factor for the whole run:
/// VESPER_TEST_TIME_SCALE when set (scripts/test sets it for the suite), otherwise the machine's load per core when
/// the test program started, never below 1. Child processes inherit it, so scripts the tests run agree.
double timeScale();

/// A deadline of the tests, stretched by the time scale.
int scaledMilliseconds(int milliseconds);
double scaledSeconds(double seconds);
/// For deadlines given in whole seconds: stretched, and rounded up so that it never comes sooner.
int scaledWholeSeconds(int seconds);

} // namespace vesper::test
