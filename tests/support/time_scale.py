"""The suite's time scale for the tests' Python scripts, as tests/support/TimeScale.h gives it to the C++ tests:
VESPER_TEST_TIME_SCALE when set (scripts/test sets it, a test program passes on its own), otherwise the machine's
load per core, between 1 and 10."""

import os
import time


def time_scale():
    try:
        scale = float(os.environ["VESPER_TEST_TIME_SCALE"])
    except (KeyError, ValueError):
        scale = os.getloadavg()[0] / (os.cpu_count() or 1)
    return min(max(scale, 1.0), 10.0)


def scaled(seconds):
    """A deadline of this many seconds on a calm machine, stretched by the time scale."""
    return seconds * time_scale()


def within(seconds):
    """The moment (time.time()) a deadline of this many seconds on a calm machine ends."""
    return time.time() + scaled(seconds)
