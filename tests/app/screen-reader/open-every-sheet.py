#!/usr/bin/python3
"""Goes through the window as a screen reader user does, round after round: folds the sidebar away and back, goes
to Settings and Trends and back, and opens and closes every sheet: Block App Group, a new app group with its
application chooser, the running block's editor, a rule's options, the productivity labels, the video tutorial and
Send Feedback.

    open-every-sheet.py PID ROUNDS NOTICE

PID is the application's process, run over a day with a running one-time block and a recurring rule. Signs in when
the sign-in screen shows and waits until the banner says NOTICE, which stays in it through the rounds; after the last
round dismisses the banner. Prints one line per round and exits 0 after ROUNDS rounds; 1 when a control could not be
found, a sheet did not close or the banner did not say the notice, 2 when the window could not be read, 3 when the
application left the accessibility bus.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_reading import (application_of, banner_text, find, is_a, on_bus, showing, shows,  # noqa: E402
                           sign_in_to_dashboard, walk)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled, within  # noqa: E402


class Failed(Exception):
    pass


def button(name):
    return lambda node: is_a(node, pyatspi.ROLE_PUSH_BUTTON) and node.name == name and showing(node)


def dialog(title):
    return lambda node: is_a(node, pyatspi.ROLE_DIALOG) and node.name == title and showing(node)


def buttons_shown(scope):
    names = []
    for node in walk(scope):
        try:
            if is_a(node, pyatspi.ROLE_PUSH_BUTTON) and showing(node):
                names.append(node.name)
        except Exception:
            continue
    return names


def await_node(scope, predicate, what, seconds=20):
    node = find(scope, predicate, within(seconds))
    if node is None:
        raise Failed("waited %.0f s for %s: it did not show; buttons shown: %r" %
                     (scaled(seconds), what, buttons_shown(scope)))
    return node


def await_gone(scope, predicate, what, seconds=20):
    deadline = within(seconds)
    while time.time() < deadline:
        if not shows(scope, predicate):
            return
        time.sleep(0.3)
    raise Failed("waited %.0f s for %s to close: it still shows" % (scaled(seconds), what))


def press(scope, name):
    print("pressing %r" % name, flush=True)
    await_node(scope, button(name), "a button named %r" % name).queryAction().doAction(0)


def through_sheet(app, opener, title, closer, inside=None, opener_scope=None):
    """Opens the sheet titled title with the button named opener (in opener_scope, else anywhere in the window), does
    inside(app, sheet) if given, closes the sheet with its button named closer and waits until it is gone. Every
    sheet is a window of the application of its own, a sheet opened from a sheet too."""
    press(opener_scope or app, opener)
    sheet = await_node(app, dialog(title), "the sheet %r" % title)
    if inside is not None:
        inside(app, sheet)
    press(sheet, closer)
    await_gone(app, dialog(title), "the sheet %r" % title)


def card_of(app, name):
    """The card that holds the button of this name (among rows that have buttons of the same names)."""
    return await_node(app, button(name), "a button named %r" % name).parent


def through_group_sheet(app, block_sheet):
    # A group edited opens on its applications and websites, where "Add App" opens the application chooser.
    through_sheet(app, "Edit app group", "Edit App Group", "Cancel", through_chooser, block_sheet)


def through_chooser(app, group_sheet):
    through_sheet(app, "Add App", "Select App to Add", "Cancel", opener_scope=group_sheet)


def await_notice(app, notice, seconds=30):
    deadline = within(seconds)
    text = banner_text(app)
    while (text is None or notice not in text.split("\n")) and time.time() < deadline:
        time.sleep(0.5)
        text = banner_text(app)
    if text is None or notice not in text.split("\n"):
        raise Failed("waited %.0f s for the banner to say %r; it says %r" % (scaled(seconds), notice, text))


def toggle_sidebar(app, opens):
    # A press is taken once the button's click is over: the next waits until the sidebar has gone its way.
    press(app, "Toggle Sidebar")
    if opens:
        await_node(app, button("Video Tutorial"), "the sidebar to open")
    else:
        await_gone(app, button("Video Tutorial"), "the sidebar")


def round_through(app):
    # The sidebar starts closed; each round leaves it open.
    if not shows(app, button("Video Tutorial")):
        toggle_sidebar(app, True)
    toggle_sidebar(app, False)
    toggle_sidebar(app, True)
    press(app, "Settings")
    press(app, "Dashboard")

    through_sheet(app, "Create New App Group", "New App Group", "Cancel")
    # The block sheet's pencil edits the chosen group, whose second step adds applications.
    through_sheet(app, "Block App Group", "Block App Group", "Cancel", through_group_sheet)
    through_sheet(app, "Edit", "Edit Active Block", "Cancel", opener_scope=card_of(app, "Delete Block"))
    through_sheet(app, "Delete Rule", "Rule Options", "Cancel")

    press(app, "Trends")
    through_sheet(app, "Productivity labels", "Productivity labels", "Done")
    press(app, "Dashboard")

    # The tutorial comes over the window's content; its close button shows once its video plays.
    press(app, "Video Tutorial")
    press(app, "Play")
    press(app, "Close tutorial")
    await_gone(app, button("Close tutorial"), "the tutorial")
    through_sheet(app, "Send Feedback", "Send Feedback", "Close")

    press(app, "Settings")
    press(app, "Dashboard")


def main():
    pid = int(sys.argv[1])
    rounds = int(sys.argv[2])
    notice = sys.argv[3]
    app = application_of(pid, within(60))
    if app is None:
        print("waited %.0f s for the application %d on the accessibility bus: it is not there" % (scaled(60), pid))
        return 2
    if sign_in_to_dashboard(app, within(60)) is None:
        print("waited %.0f s for the dashboard: it did not show" % scaled(60))
        return 2
    try:
        await_notice(app, notice)
        for index in range(rounds):
            round_through(app)
            await_notice(app, notice, 5)
            print("round %d done" % (index + 1))
        press(app, "Dismiss")
        await_gone(app, button("Dismiss"), "the banner")
    except Failed as failure:
        print("FAIL: %s" % failure)
        return 1 if on_bus(pid) is not None else 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
