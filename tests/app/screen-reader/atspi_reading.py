"""What the screen-reader scripts share: walking the running application's accessibility tree over AT-SPI, finding
a node by a test with a deadline, and signing in through "Continue with Google" to reach the dashboard."""

import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled  # noqa: E402

# The reader's library gives up on an application's answer after 0.8 s; on a busy machine an answer that does work
# first (a press opening a sheet) takes longer, and is no failure.
pyatspi.setTimeout(int(scaled(10) * 1000), int(scaled(15) * 1000))


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    found = []
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            found.append(child)
    return found


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def is_a(node, *roles):
    """Whether the node has one of these roles (pyatspi.ROLE_...). Roles are compared by number: their names change
    between releases of the accessibility library (a push button reads "button" from at-spi2-core 2.50 on)."""
    try:
        return node.getRole() in roles
    except Exception:
        return False


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def texts_of(node):
    found = [node.name or ""]
    try:
        text = node.queryText()
        found.append(text.getText(0, text.characterCount))
    except Exception:
        pass
    return found


def application(deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if (app.name or "").lower().startswith("vesperan"):
                return app
        time.sleep(0.5)
    return None


def on_bus(pid):
    """The application of this process on the bus now; None while it is not there."""
    for app in children(pyatspi.Registry.getDesktop(0)):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def application_of(pid, deadline):
    """The application of this process on the bus, once it shows there; None when it did not in time."""
    while time.time() < deadline:
        app = on_bus(pid)
        if app is not None:
            return app
        time.sleep(0.5)
    return None


def shows(scope, predicate):
    """Whether a node below the scope answers the predicate now; a node that goes while it is read answers no."""
    for node in walk(scope):
        try:
            if predicate(node):
                return True
        except Exception:
            continue
    return False


def find(app, predicate, deadline, pause=0.5):
    """The first node below the app that answers the predicate, looked for every `pause` seconds until the deadline;
    None when none did in time."""
    while time.time() < deadline:
        for node in walk(app):
            try:
                if predicate(node):
                    return node
            except Exception:
                # Gone while it was read (a screen the window let go of, as the sign-in screen at sign-in): a
                # screen reader finds it no longer there; the walk goes on.
                continue
        time.sleep(pause)
    return None


def sign_in_to_dashboard(app, deadline):
    """Signs in when the sign-in screen shows and returns the "Toggle Sidebar" button of the dashboard, or None."""
    dashboard = lambda n: is_a(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == "Toggle Sidebar" and showing(n)
    sign_in = lambda n: is_a(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == "Continue with Google" and showing(n)
    first = find(app, lambda n: dashboard(n) or sign_in(n), deadline)
    if first is not None and sign_in(first):
        first.queryAction().doAction(0)
    return find(app, dashboard, deadline)


def banner_text(app):
    """The banner's text: the label beside the banner's "Dismiss" button; None while no banner shows."""
    for node in walk(app):
        try:
            if not is_a(node, pyatspi.ROLE_PUSH_BUTTON) or node.name != "Dismiss" or not showing(node):
                continue
            texts = [child.name for child in children(node.parent)
                     if is_a(child, pyatspi.ROLE_LABEL) and child.name]
        except Exception:
            continue
        if texts:
            return "\n".join(texts)
    return None


def do_named_action(node, name):
    """Performs the node's action of this name ("Toggle", "Press"); False when it has none."""
    action = node.queryAction()
    for index in range(action.nActions):
        if action.getName(index) == name:
            return action.doAction(index)
    return False
