"""A stand-in for the accessibility library, for bench/app-session/button.py: a desktop whose applications and
nodes come from the JSON in STAND_IN_DESKTOP, each node {"name", "role" (the name of a ROLE_ constant below),
"role_name" (what the library of that release calls the role), "showing", "extents" [x, y, width, height],
"children"}. A node's action appends its name to the file STAND_IN_PRESSED."""

import json
import os

# The numbers of AT-SPI's roles; their names are what changes between releases.
ROLE_LABEL = 29
ROLE_PUSH_BUTTON = 43
ROLE_TEXT = 61
STATE_SHOWING = 25
DESKTOP_COORDS = 0


def setTimeout(*_):
    pass


class _State:
    def __init__(self, showing):
        self._showing = showing

    def contains(self, state):
        return state == STATE_SHOWING and self._showing


class _Box(tuple):
    x = property(lambda self: self[0])
    y = property(lambda self: self[1])
    width = property(lambda self: self[2])
    height = property(lambda self: self[3])


class _Node:
    def __init__(self, spec, parent=None):
        self.name = spec.get("name", "")
        self.parent = parent
        self._spec = spec
        self._children = [_Node(child, self) for child in spec.get("children", [])]

    @property
    def childCount(self):
        return len(self._children)

    def getChildAtIndex(self, index):
        return self._children[index]

    def getRole(self):
        return globals()["ROLE_" + self._spec.get("role", "LABEL")]

    def getRoleName(self):
        return self._spec.get("role_name", "")

    def getState(self):
        return _State(self._spec.get("showing", False))

    def queryAction(self):
        return self

    def doAction(self, index):
        with open(os.environ["STAND_IN_PRESSED"], "a") as pressed:
            pressed.write(self.name + "\n")
        return True

    def queryComponent(self):
        return self

    def getExtents(self, coords):
        return _Box(self._spec["extents"])


class Registry:
    @staticmethod
    def getDesktop(index):
        return _Node({"name": "main", "children": json.loads(os.environ["STAND_IN_DESKTOP"])})
