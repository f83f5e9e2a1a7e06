#!/usr/bin/python3
"""Turns the window's switches through AT-SPI's toggle action, as a screen reader user does, and makes a block.

Run on the application's display and session bus over a day with one group. Signs in, checks that the chat input
has a name, turns Always On on, opens "Block App Group", turns "Strict Mode" on and presses "Create Block". The test
that runs it reads what the application stored. Prints one line per step and exits 1 when a step fails, 2 when the
window could not be read.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_reading import application, do_named_action, find, is_a, showing, sign_in_to_dashboard, walk  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import within  # noqa: E402

SWITCH_ROLES = (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON)


def named(roles, name):
    def test(node):
        # A node of a window that has just closed is gone from the bus.
        try:
            return is_a(node, *roles) and node.name == name and showing(node)
        except Exception:
            return False

    return test


def main():
    deadline = within(90)
    app = application(deadline)
    if app is None:
        print("the application is not on the accessibility bus")
        return 2
    if sign_in_to_dashboard(app, deadline) is None:
        print("no button named Toggle Sidebar: the dashboard is not shown")
        return 2

    failures = 0
    chat_input = find(app, lambda n: is_a(n, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and showing(n) and
                      (n.name or "") == "Message to the Block Agent", within(15))
    if chat_input is None:
        print("FAIL: no text field named 'Message to the Block Agent'")
        failures += 1

    always_on = find(app, named(SWITCH_ROLES, "Always On"), within(15))
    if always_on is None:
        print("FAIL: no switch named 'Always On'")
        return 1
    print("Always On toggled", do_named_action(always_on, "Toggle"))

    block = find(app, named((pyatspi.ROLE_PUSH_BUTTON,), "Block App Group"), within(15))
    if block is None:
        print("FAIL: no button named 'Block App Group'")
        return 1
    block.queryAction().doAction(0)
    strict = find(app, named(SWITCH_ROLES, "Strict Mode"), within(15))
    if strict is None:
        print("FAIL: no switch named 'Strict Mode' in the block sheet")
        return 1
    print("Strict Mode toggled", do_named_action(strict, "Toggle"))
    time.sleep(0.5)
    create = find(app, named((pyatspi.ROLE_PUSH_BUTTON,), "Create Block"), within(15))
    if create is None:
        print("FAIL: no button named 'Create Block'")
        return 1
    create.queryAction().doAction(0)
    closed = within(15)
    sheet_open = named(SWITCH_ROLES, "Strict Mode")
    while time.time() < closed and any(sheet_open(node) for node in walk(app)):
        time.sleep(0.3)
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
