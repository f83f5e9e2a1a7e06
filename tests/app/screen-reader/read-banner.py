#!/usr/bin/python3
"""Reads the main window's banner as a screen reader does: signs in when the sign-in screen shows, waits for the
dashboard, then prints what the banner says.

    read-banner.py PID [EXPECTED]

PID is the application's process. With EXPECTED, waits until the banner holds that line (or the time is up) before it
reads; without, reads at once. Prints "BANNER:" and the banner's text as JSON (null without a banner). Exits 0 once
it has read, 2 when the application or the dashboard did not show in time.
"""

import json
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reading import application_of, banner_text, sign_in_to_dashboard  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled, within  # noqa: E402


def main():
    pid = int(sys.argv[1])
    expected = sys.argv[2] if len(sys.argv) > 2 else None
    deadline = within(60)
    app = application_of(pid, deadline)
    if app is None:
        print("waited %.0f s for the application %d on the accessibility bus: it is not there" % (scaled(60), pid))
        return 2
    if sign_in_to_dashboard(app, deadline) is None:
        print("waited %.0f s for the dashboard: it did not show" % scaled(60))
        return 2
    text = banner_text(app)
    if expected is not None:
        wait = within(30)
        while (text is None or expected not in text.split("\n")) and time.time() < wait:
            time.sleep(0.5)
            text = banner_text(app)
    print("BANNER:" + json.dumps(text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
