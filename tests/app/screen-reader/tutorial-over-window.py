#!/usr/bin/python3
"""The first-launch tutorial over the real window, as a user meets it: signs in when the sign-in screen shows (and
says so), waits for the tutorial's close button, reads in the window manager's stacking order that the tutorial lies
above the window and has the focus, and still lies above it after a click on the window beside it; closes it with a
click on its close button, then clicks the window's "Toggle Sidebar" and reads that the sidebar opened or closed: the
window takes clicks again.

Run on the application's display and session bus. Exits 0 when all holds, 1 when something does not, 2 when the
application or a control did not show in time.
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_reading import application, extents, find, is_a, showing, shows, walk  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled, within  # noqa: E402

TUTORIAL_TITLE = "Welcome to Vesperan"
WINDOW_TITLE = "Vesperan"


def output(arguments):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=scaled(20)).stdout


def visible_window(title):
    """The id of the visible window of exactly this title, or None."""
    found = output(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title]).split()
    return int(found[0]) if found else None


def root_windows(atom):
    """The windows a property of the root lists (the window manager's stacking order: bottom first)."""
    text = output(["xprop", "-root", atom])
    if "#" not in text:
        return []
    return [int(word, 16) for word in text.split("#", 1)[1].replace(",", " ").split()]


def title_of(window):
    text = output(["xprop", "-id", str(window), "WM_NAME"])
    return text.split("=", 1)[1].strip() if "=" in text else "?"


def click_at(x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], timeout=scaled(20), check=True)


def click(node):
    x, y, width, height = extents(node)
    click_at(x + width // 2, y + height // 2)


def geometry(window):
    """The window's place and size on the screen, without the window manager's frame."""
    values = dict(line.split("=", 1) for line in output(["xdotool", "getwindowgeometry", "--shell", str(window)]).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def inside(point, box):
    x, y, width, height = box
    return x <= point[0] < x + width and y <= point[1] < y + height


def spot_beside(window, tutorial):
    """A point of the window that the tutorial does not cover, or None."""
    x, y, width, height = geometry(window)
    sheet = geometry(tutorial)
    for spot in ((x + 20, y + 20), (x + width - 20, y + 20), (x + 20, y + height - 20),
                 (x + width - 20, y + height - 20)):
        if not inside(spot, sheet):
            return spot
    return None


def stacking_report(stacking):
    return ", ".join("%s %r" % (hex(w), title_of(w)) for w in stacking)


def wait_for(condition, seconds):
    deadline = within(seconds)
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def named_button_showing(name):
    return lambda n: is_a(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == name and showing(n)


def dashboard_toggle(app, deadline):
    """The dashboard's "Toggle Sidebar" button, once it shows; when the sign-in screen shows first, it signs in through
    "Continue with Google" and says so."""
    dashboard = named_button_showing("Toggle Sidebar")
    sign_in = named_button_showing("Continue with Google")
    first = find(app, lambda n: dashboard(n) or sign_in(n), deadline)
    if first is not None and sign_in(first):
        print("the sign-in screen showed: signing in")
        first.queryAction().doAction(0)
    return find(app, dashboard, deadline)


def main():
    deadline = within(90)
    app = application(deadline)
    if app is None:
        print("waited %.0f s for the application on the accessibility bus: it is not there" % scaled(90))
        return 2
    toggle = dashboard_toggle(app, deadline)
    if toggle is None:
        print("waited %.0f s for a button named Toggle Sidebar: the dashboard is not shown" % scaled(90))
        return 2
    close = find(app, named_button_showing("Close tutorial"), deadline)
    if close is None:
        print("waited %.0f s for the tutorial's button named Close tutorial: the tutorial did not show" % scaled(90))
        return 2

    tutorial = visible_window(TUTORIAL_TITLE)
    window = visible_window(WINDOW_TITLE)
    stacking = root_windows("_NET_CLIENT_LIST_STACKING")
    print("stacking, bottom first: %s" % stacking_report(stacking))
    if tutorial is None or window is None or tutorial not in stacking or window not in stacking:
        print("FAIL: the tutorial (%s) and the window (%s) are not both visible and listed" % (tutorial, window))
        return 1
    failures = 0
    if stacking.index(tutorial) < stacking.index(window):
        print("FAIL: the tutorial lies behind the window")
        failures += 1
    active = root_windows("_NET_ACTIVE_WINDOW")
    if active != [tutorial]:
        print("FAIL: the active window is %s, not the tutorial" % ", ".join(hex(w) for w in active))
        failures += 1
    # A click on the window beside the tutorial, as a user tries the window first: the window manager raises the
    # window it clicked, and the tutorial must stay above it, as the window's own.
    spot = spot_beside(window, tutorial)
    if spot is None:
        print("FAIL: the tutorial covers the whole window")
        return 1
    click_at(*spot)
    time.sleep(scaled(1))
    stacking = root_windows("_NET_CLIENT_LIST_STACKING")
    print("after a click on the window at %s: %s" % (spot, stacking_report(stacking)))
    if tutorial not in stacking or window not in stacking or stacking.index(tutorial) < stacking.index(window):
        print("FAIL: a click on the window put the tutorial behind it")
        failures += 1
    if failures:
        return 1

    click(close)
    if not wait_for(lambda: visible_window(TUTORIAL_TITLE) is None, 15):
        print("FAIL: the tutorial is still shown %.0f s after a click on its close button" % scaled(15))
        return 1
    sidebar = lambda n: (n.name or "") == "Video Tutorial" and showing(n)  # noqa: E731
    was_open = shows(app, sidebar)
    click(toggle)
    if not wait_for(lambda: shows(app, sidebar) != was_open, 15):
        print("FAIL: a click on Toggle Sidebar did not %s the sidebar within %.0f s"
              % ("close" if was_open else "open", scaled(15)))
        return 1
    print("the tutorial lay above the window with the focus; after it closed, a click %s the sidebar"
          % ("closed" if was_open else "opened"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
