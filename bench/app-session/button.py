#!/usr/bin/python3
"""The application's push button of this accessible name, found over AT-SPI as a screen reader finds it:

    button.py press|centre NAME SECONDS

press performs its action; centre prints "X Y", the middle of where it shows on the screen. Exits 1 when no such
button showed within SECONDS. Roles are compared by number, through the screen-reader tests' own reading, since their
names change between releases of the accessibility library.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "app",
                                "screen-reader"))
import pyatspi  # noqa: E402
from atspi_reading import application, extents, find, is_a, showing  # noqa: E402


def main():
    action, name, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    deadline = time.time() + seconds
    app = application(deadline)
    # Looked for often: how soon it shows is measured.
    button = None if app is None else find(
        app, lambda n: is_a(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == name and showing(n), deadline, pause=0.2)
    if button is None:
        return 1
    if action == "press":
        button.queryAction().doAction(0)
    else:
        x, y, width, height = extents(button)
        print(x + width // 2, y + height // 2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
