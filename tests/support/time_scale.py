"""The suite's time scale for the tests' Python scripts: the same rule as the C++ tests' (tests/support/TimeScale.h),
asked of vesper-time-scale, which the test programs name in VESPER_TEST_TIME_SCALE_PROGRAM. A wait that begins on a
machine busier than when the run started is stretched further. Outside the suite (a benchmark's script) no program is
named, and the run's factor alone counts."""

import os
import subprocess
import time

# The load moves slowly, and a reader asks at every node it reads: the program is asked at most once a second.
_ASKED_EVERY = 1.0
_last = None  # (time.monotonic() when asked, the answer)


def time_scale():
    global _last
    now = time.monotonic()
    if _last is not None and now - _last[0] < _ASKED_EVERY:
        return _last[1]
    program = os.environ.get("VESPER_TEST_TIME_SCALE_PROGRAM")
    if program:
        scale = float(subprocess.run([program], check=True, capture_output=True, text=True).stdout)
    else:
        scale = max(1.0, float(os.environ.get("VESPER_TEST_TIME_SCALE") or 1))
    _last = (now, scale)
    return scale


def scaled(seconds):
    """A deadline of this many seconds on a calm machine, stretched by the time scale."""
    return seconds * time_scale()


def within(seconds):
    """The moment (time.time()) a deadline of this many seconds on a calm machine ends."""
    return time.time() + scaled(seconds)
