#!/usr/bin/python3
"""Reads the main window as a screen reader does and checks the error banner and the chat's first card, at the
default window size with the sidebar open, then at the window's minimum size, there also with the chat's pane at its
least share of its column:

- the banner is as tall as its text whenever it is read: each text reads at one height every time, the banner holds
  its text, and the text of two messages is taller than that of one;
- the section (the dashboard's cards) starts below the banner, and nothing of it shows above the banner's bottom;
- the chat's first proposal card lies whole inside the cards' visible area.

Run on the application's display and session bus, with a notice standing in the banner and a group in use by a
block. Signs in when the sign-in screen shows, opens the sidebar, asks the agent to suggest a group, then presses
"Delete Group" on each group: the refusal joins the notice for its 5 s. Prints one line per finding and exits 1 when
a check fails, 2 when the window could not be read.
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reading import (application, children, do_named_action, extents, find, is_a, showing,  # noqa: E402
                           sign_in_to_dashboard, walk)
import pyatspi  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled, within  # noqa: E402

REFUSAL = "This group is used by an active block or recurring rule."


def named_button(node, name):
    return is_a(node, pyatspi.ROLE_PUSH_BUTTON) and node.name == name and showing(node)


class Window:
    """The parts of the window the checks read, found once: the content view, its banner and its section."""

    def __init__(self, app, toggle):
        self.app = app
        self.content = toggle.parent.parent
        self.section = [c for c in children(self.content) if is_a(c, pyatspi.ROLE_LAYERED_PANE)][0]
        self.banner = None
        self.text = None
        # The banner: the part beside the section that holds a text and a Dismiss button.
        for part in children(self.content):
            if part == self.section:
                continue
            for node in walk(part):
                labels = [c for c in children(node) if is_a(c, pyatspi.ROLE_LABEL)]
                if labels and any(is_a(c, pyatspi.ROLE_PUSH_BUTTON) and c.name == "Dismiss" for c in children(node)):
                    self.banner, self.text = node, labels[0]

    def reading(self):
        """The banner's text, the text's box, the banner's box and the section's box as one reading, or None while the
        banner is hidden or its text changed in between."""
        if self.banner is None or not showing(self.banner):
            return None
        before = self.text.name
        text, box, section = extents(self.text), extents(self.banner), extents(self.section)
        return (before, text, box, section) if self.text.name == before else None


class Findings:
    """The failures found, each said once however often it is read again."""

    def __init__(self):
        self.failures = 0
        self.said = set()

    def fail(self, message):
        self.failures += 1
        if message not in self.said:
            self.said.add(message)
            print("FAIL: " + message)


def check_reading(window, reading, heights, findings, where):
    """Each text at one height; the banner holding its text; the section below the banner."""
    text, (tx, ty, tw, th), (bx, by, bw, bh), (sx, sy, sw, sh) = reading
    if text in heights and heights[text] != (th, bh):
        findings.fail("%s: %r... read %d px high in a banner of %d, before %d in %d" % (
            where, text[:40], th, bh, heights[text][0], heights[text][1]))
    heights.setdefault(text, (th, bh))
    if ty < by or ty + th > by + bh:
        findings.fail("%s: the banner (%d..%d) cuts its text (%d..%d)" % (where, by, by + bh, ty, ty + th))
    if sy < by + bh:
        findings.fail("%s: the section starts at %d, above the banner's bottom %d" % (where, sy, by + bh))


def check_section_below(window, reading, findings, where):
    """Nothing of the section that shows lies above the banner's bottom; judged only when the banner read the same
    after the walk."""
    bottom = reading[2][1] + reading[2][3]
    sx, sy, sw, sh = extents(window.section)
    under = []
    for node in walk(window.section):
        try:
            if not showing(node):
                continue
            x, y, w, h = extents(node)
        except Exception:
            continue
        # Scrolled out of its area, a part reads where it would lie; what shows lies within the section.
        if w > 0 and h > 0 and sy <= y < sy + sh and y < bottom:
            under.append("a %s %r at %d" % (node.getRoleName(), node.name, y))
    if window.reading() != reading:
        print("%s: the banner changed while the section was read; not judged" % where)
        return False
    for part in under:
        findings.fail("%s: %s lies under the banner (bottom %d)" % (where, part, bottom))
    return True


def check_first_card(window, findings, where):
    """The first waiting card lies whole in the cards' visible area."""
    approves = [n for n in walk(window.section) if named_button(n, "Approve")]
    if not approves:
        findings.fail("%s: no card with an Approve button shows" % where)
        return
    card = min((a.parent.parent for a in approves), key=lambda c: extents(c)[1])
    viewport = card.parent.parent
    cx, cy, cw, ch = extents(card)
    vx, vy, vw, vh = extents(viewport)
    print("%s: first card %s in the cards' area %s" % (where, (cx, cy, cw, ch), (vx, vy, vw, vh)))
    if cy < vy or cy + ch > vy + vh or cx < vx or cx + cw > vx + vw:
        findings.fail("%s: the first card %s is cut by its area %s" % (where, (cx, cy, cw, ch), (vx, vy, vw, vh)))


def refuse_and_watch(window, findings, where):
    """Presses Delete Group on the group in use and reads the banner until its message is gone again."""
    heights = {}
    first = window.reading()
    if first is None:
        findings.fail("%s: no banner before the refusal" % where)
        return
    check_reading(window, first, heights, findings, where)
    check_section_below(window, first, findings, where)
    delete = find(window.section, lambda n: named_button(n, "Delete Group"), within(5))
    if delete is None:
        findings.fail("%s: no Delete Group button shows" % where)
        return
    delete.queryAction().doAction(0)
    seen_two = None
    judged = False
    deadline = within(20)
    while time.time() < deadline:
        time.sleep(0.05)
        reading = window.reading()
        if reading is None:
            continue
        check_reading(window, reading, heights, findings, where)
        if REFUSAL in reading[0].split("\n"):
            seen_two = seen_two or reading
            if not judged:
                judged = check_section_below(window, reading, findings, where + ", two messages")
        elif seen_two is not None:
            break
    if seen_two is None:
        findings.fail("%s: the refusal never showed in the banner" % where)
        return
    one, two = heights[first[0]], heights[seen_two[0]]
    print("%s: %d px for %r, %d px for %r" % (where, one[1], first[0], two[1], seen_two[0]))
    if two[0] <= one[0] or two[1] <= one[1]:
        findings.fail("%s: two messages (%s) are no taller than one (%s)" % (where, two, one))
    # Its message gone, the notice reads at its height again.
    last = window.reading()
    if last is not None:
        check_reading(window, last, heights, findings, where + ", after")


def settle(window):
    """Waits until the banner and the section hold still after a change of the window's size."""
    last = None
    same = 0
    deadline = within(15)
    while time.time() < deadline and same < 2:
        current = (window.reading(), extents(window.section))
        same = same + 1 if current == last else 0
        last = current
        time.sleep(0.5)


def main():
    deadline = within(60)
    app = application(deadline)
    if app is None:
        print("waited %.0f s for the application on the accessibility bus: it is not there" % scaled(60))
        return 2
    toggle = sign_in_to_dashboard(app, deadline)
    if toggle is None:
        print("waited %.0f s for a button named Toggle Sidebar: the dashboard is not shown" % scaled(60))
        return 2
    if find(app, lambda n: (n.name or "") == "Video Tutorial" and showing(n), within(2)) is None:
        toggle.queryAction().doAction(0)
    window = Window(app, toggle)
    if window.banner is None:
        print("the window has no banner with a Dismiss button beside its text")
        return 2
    notice = within(30)
    while window.reading() is None and time.time() < notice:
        time.sleep(0.5)
    if window.reading() is None:
        print("waited %.0f s for the standing notice in the banner" % scaled(30))
        return 2

    field = find(app, lambda n: is_a(n, pyatspi.ROLE_TEXT) and n.name == "Message to the Block Agent", within(15))
    if field is None:
        print("waited %.0f s for the Block Agent's message field" % scaled(15))
        return 2
    field.queryEditableText().setTextContents("suggest a group")
    send = find(app, lambda n: named_button(n, "Send") and n.getState().contains(pyatspi.STATE_ENABLED), within(5))
    if send is None:
        print("the Send button did not become enabled")
        return 2
    send.queryAction().doAction(0)
    if find(app, lambda n: named_button(n, "Approve"), within(30)) is None:
        print("waited %.0f s for the agent's card" % scaled(30))
        return 2

    findings = Findings()
    settle(window)
    check_first_card(window, findings, "default size")
    refuse_and_watch(window, findings, "default size")
    check_first_card(window, findings, "default size, message gone")

    # The window at its minimum size, as small as the desktop lets it be made.
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vesperan$"],
                             capture_output=True, text=True).stdout.split()
    for identifier in windows:
        subprocess.run(["xdotool", "windowsize", identifier, "100", "100"], check=False)
    settle(window)
    print("minimum size: window %s" % (extents(window.content),))
    check_first_card(window, findings, "minimum size")
    refuse_and_watch(window, findings, "minimum size")
    check_first_card(window, findings, "minimum size, message gone")

    # The chat's pane at its least share of the column.
    handles = [n for n in walk(window.section) if is_a(n, pyatspi.ROLE_SLIDER) and showing(n)]
    if handles:
        right = max(handles, key=lambda n: extents(n)[0])
        for _ in range(20):
            do_named_action(right, "Decrease")
        settle(window)
    print("smallest split: chat handle %s" % ((extents(right),) if handles else "missing",))
    check_first_card(window, findings, "smallest split")
    refuse_and_watch(window, findings, "smallest split")
    check_first_card(window, findings, "smallest split, message gone")
    print("%d failures" % findings.failures)
    return 1 if findings.failures else 0


if __name__ == "__main__":
    sys.exit(main())
