#!/usr/bin/python3
"""Waits until the sign-in screen shows: its "Continue with Google" button is on screen.

Run on the application's display and session bus, before keys are typed into the window. Exits 0 once the button
shows, 2 when the application or the button did not show in time.
"""

import os
import sys

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_reading import application, find, is_a, showing  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled, within  # noqa: E402


def main():
    deadline = within(60)
    app = application(deadline)
    if app is None:
        print("waited %.0f s for the application on the accessibility bus: it is not there" % scaled(60))
        return 2
    button = find(app, lambda n: is_a(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == "Continue with Google" and showing(n),
                  deadline)
    if button is None:
        print("waited %.0f s for a button named Continue with Google: the sign-in screen is not shown" % scaled(60))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
