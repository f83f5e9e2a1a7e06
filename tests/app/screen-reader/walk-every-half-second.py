#!/usr/bin/python3
"""Reads the whole window every half second, as a screen reader that keeps its view of the tree fresh does: each
node's role, name, description, states, place among its siblings, parent, relations, attributes, extents, what lies
at its middle, text, value and actions, and the child one past those it counted, as a reader asks whose count a
change overtook (a page hidden takes a scroll area's scroll bar away). Like a screen reader it listens to the window's
events meanwhile (which makes the application send them), and reads the node each is about.

    walk-every-half-second.py PID

PID is the application's process. Walks until its standard input ends, then prints how many walks and nodes it read
and exits 0; exits 2 when the application did not show on the bus in time, 3 when it left the bus while being read.
"""

import os
import select
import sys
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reading import application_of, on_bus, walk  # noqa: E402
import pyatspi  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled, within  # noqa: E402


def optional(query):
    """The node's interface of this kind; None when it has none."""
    try:
        return query()
    except NotImplementedError:
        return None


class AccessibilityBus:
    """The accessibility bus itself, for the questions a reader's library answers from what it remembers."""

    def __init__(self):
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, int(scaled(10) * 1000),
                                    None).unpack()[0]
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def child_at(self, node, index):
        """The node's child at this index, asked of the application; raises when it cannot answer."""
        return self.connection.call_sync(node.app.bus_name, node.path, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                                         GLib.Variant("(i)", (index,)), None, Gio.DBusCallFlags.NONE,
                                         int(scaled(10) * 1000), None)


def read_node(bus, node):
    """Everything a screen reader asks of a node; a node gone meanwhile raises, and the walk goes on."""
    bus.child_at(node, node.childCount)
    node.getRoleName()
    node.name
    node.description
    node.getState().getStates()
    node.getIndexInParent()
    node.parent
    node.getRelationSet()
    node.getAttributes()
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    # What lies under the middle of it, as a pointer's review asks.
    node.queryComponent().getAccessibleAtPoint(box.x + box.width // 2, box.y + box.height // 2, pyatspi.DESKTOP_COORDS)
    text = optional(node.queryText)
    if text is not None:
        text.getText(0, text.characterCount)
    value = optional(node.queryValue)
    if value is not None:
        value.currentValue
    action = optional(node.queryAction)
    if action is not None:
        for index in range(action.nActions):
            action.getName(index)


class Listener:
    """Takes the window's events between walks and reads the node each is about, as a screen reader says what
    changed."""

    def __init__(self, bus):
        self.bus = bus
        self.events = 0
        pyatspi.Registry.registerEventListener(self.heard, "object", "window", "focus")

    def heard(self, event):
        self.events += 1
        try:
            read_node(self.bus, event.source)
        except Exception:
            pass

    def take_events(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass


def input_ended():
    readable, _, _ = select.select([sys.stdin], [], [], 0)
    return bool(readable) and not sys.stdin.read(1)


def main():
    pid = int(sys.argv[1])
    app = application_of(pid, within(60))
    if app is None:
        print("waited %.0f s for the application %d on the accessibility bus: it is not there" % (scaled(60), pid))
        return 2
    bus = AccessibilityBus()
    listener = Listener(bus)
    walks = nodes = 0
    while not input_ended():
        listener.take_events()
        for node in walk(app):
            # A walk of a busy application takes long: the end of the input is heard within it.
            if input_ended():
                break
            try:
                read_node(bus, node)
                nodes += 1
            except Exception:
                continue
        walks += 1
        if on_bus(pid) is None:
            print("the application left the accessibility bus after %d walks" % walks)
            return 3
        time.sleep(0.5)
    print("read %d walks, %d nodes, %d events" % (walks, nodes, listener.events))
    return 0


if __name__ == "__main__":
    sys.exit(main())
