"""The suite's time scale for the tests' Python scripts: the same rule as the C++ tests' (tests/support/TimeScale.h),
asked of vesper-time-scale at each deadline, which the test programs name in VESPER_TEST_TIME_SCALE_PROGRAM. A wait
that begins on a machine busier than when the run started is stretched further."""

import os
import subprocess
import time


def time_scale():
    program = os.environ.get("VESPER_TEST_TIME_SCALE_PROGRAM")
    if not program:
        raise RuntimeError("VESPER_TEST_TIME_SCALE_PROGRAM names no program: the suite's test programs and CMake's "
                           "tests set it to the built vesper-time-scale")
    return float(subprocess.run([program], check=True, capture_output=True, text=True).stdout)


def scaled(seconds):
    """A deadline of this many seconds on a calm machine, stretched by the time scale."""
    return seconds * time_scale()


def within(seconds):
    """The moment (time.time()) a deadline of this many seconds on a calm machine ends."""
    return time.time() + scaled(seconds)
