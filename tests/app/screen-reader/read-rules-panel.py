#!/usr/bin/python3
"""Reads the running application's window through AT-SPI, as a screen reader does, and checks the rules panel.

Run on the application's display and session bus. Signs in through "Continue with Google" when the sign-in screen
shows, shows the sidebar with the "Toggle Sidebar" button if it is closed, then checks that every control of the
rules panel has a name, lies inside the panel's column and overlaps no other, that the expected controls are there,
and that no text in the window shows a time with seconds. Prints one line per finding and exits 1 when any check fails, 2 when the window could not be read.
"""

import os
import re
import sys
import time

import pyatspi

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reading import (application, children, extents, find, is_a, showing, sign_in_to_dashboard,  # noqa: E402
                           texts_of, walk)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled, within  # noqa: E402

BUTTON_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
                pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON)
SECONDS = re.compile(r"\b\d{1,2}:\d{2}:\d{2}\b")
EXPECTED_NAMES = {"Delete Group": 2, "Delete Block": 1, "Delete Rule": 1}


def layout(pane):
    """Where the pane and each control showing in it lie."""
    boxes = [extents(pane)]
    for node in walk(pane):
        if is_a(node, *BUTTON_ROLES) and showing(node):
            boxes.append(extents(node))
    return boxes


def settled(pane, deadline):
    """Waits until the pane's layout reads the same three times half a second apart."""
    last = None
    same = 0
    while time.time() < deadline:
        try:
            current = layout(pane)
        except Exception:
            current = None
        same = same + 1 if current is not None and current == last else 0
        if same >= 2:
            return True
        last = current
        time.sleep(0.5)
    return False


def shown_names(app):
    """The names of the buttons showing in the window, for a finding that something is missing."""
    names = []
    for node in walk(app):
        if is_a(node, *BUTTON_ROLES) and showing(node) and node.name:
            names.append(node.name)
    return ", ".join(names[:40]) or "no named button"


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox and x + w <= ox + ow


def overlap(first, second):
    ax, ay, aw, ah = first
    bx, by, bw, bh = second
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def main():
    deadline = within(60)
    app = application(deadline)
    if app is None:
        print("waited %.0f s for the application on the accessibility bus: it is not there" % scaled(60))
        return 2
    # Signed out, the sign-in screen asks first; its browser hands the sign-in back.
    toggle = sign_in_to_dashboard(app, deadline)
    if toggle is None:
        print("waited %.0f s for a button named Toggle Sidebar: the dashboard is not shown; the window shows: %s"
              % (scaled(60), shown_names(app)))
        return 2
    sidebar = find(app, lambda n: (n.name or "") == "Video Tutorial" and showing(n), within(2))
    if sidebar is None:
        toggle.queryAction().doAction(0)
        if find(app, lambda n: (n.name or "") == "Video Tutorial" and showing(n), within(15)) is None:
            print("waited %.0f s for the sidebar's Video Tutorial to show: the sidebar did not open; the window shows: %s"
                  % (scaled(15), shown_names(app)))
            return 2
    pane = find(app, lambda n: n.name == "Rules" and showing(n), within(15))
    if pane is None:
        print("waited %.0f s for a rules pane named Rules; the window shows: %s" % (scaled(15), shown_names(app)))
        return 2
    # The sidebar slides open: the rules are read once the pane and its controls hold still.
    if not settled(pane, within(15)):
        print("waited %.0f s for the rules pane to hold still; it still moves" % scaled(15))
        return 2
    column = extents(pane)
    print("rules column", column)

    failures = 0
    controls = []
    for node in walk(pane):
        if not is_a(node, *BUTTON_ROLES) or not showing(node):
            continue
        box = extents(node)
        if box[2] <= 0 or box[3] <= 0:
            continue
        controls.append((node.name or "", node.getRoleName(), box))
    names = {}
    for name, role, box in controls:
        print("control", repr(name), role, box)
        names[name] = names.get(name, 0) + 1
        if not name.strip():
            print("FAIL: a %s without a name at %s" % (role, box))
            failures += 1
        if not inside(box, column):
            print("FAIL: %r at %s lies outside the rules column %s" % (name, box, column))
            failures += 1
    for first in range(len(controls)):
        for second in range(first + 1, len(controls)):
            if overlap(controls[first][2], controls[second][2]):
                print("FAIL: %r overlaps %r" % (controls[first][0], controls[second][0]))
                failures += 1
    for name, count in EXPECTED_NAMES.items():
        if names.get(name, 0) != count:
            print("FAIL: %d controls named %r, expected %d" % (names.get(name, 0), name, count))
            failures += 1

    for node in walk(app):
        if not showing(node):
            continue
        for text in texts_of(node):
            if SECONDS.search(text):
                print("FAIL: a time with seconds: %r (%s)" % (text, node.getRoleName()))
                failures += 1
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
