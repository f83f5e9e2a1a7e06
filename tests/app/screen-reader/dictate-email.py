#!/usr/bin/python3
"""Gives the sign-in screen's e-mail field its address as dictation and switch-access tools do, through the
accessible editable text (no keystroke), then presses "Send Magic Link" and reads what the screen says.

    dictate-email.py PID HOW ADDRESS

HOW is "set" (setTextContents) or "insert" (the field emptied with deleteText, then insertText). Prints "FIELD:" and
the field's text, then "STATUS:" and the status line, each as JSON. Exits 0 once the status says the link was sent to
the address, 1 when it says anything else, 2 when the application or the sign-in screen did not show in time.
"""

import json
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing is written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyatspi  # noqa: E402
from atspi_reading import application_of, do_named_action, find, is_a, showing, walk  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled, within  # noqa: E402


def status_line(app, sent):
    """The status text under the sign-in card's buttons once it says the link was sent or refused; None before."""
    for node in walk(app):
        try:
            name = node.name or ""
            if is_a(node, pyatspi.ROLE_LABEL) and showing(node) and (
                    name.startswith(sent) or name.startswith("Enter a valid")):
                return name
        except Exception:
            continue
    return None


def main():
    pid, how, address = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    deadline = within(60)
    app = application_of(pid, deadline)
    if app is None:
        print("waited %.0f s for the application %d on the accessibility bus: it is not there" % (scaled(60), pid))
        return 2
    field = find(app, lambda n: is_a(n, pyatspi.ROLE_TEXT) and n.name == "Email address" and showing(n), deadline)
    send = find(app, lambda n: is_a(n, pyatspi.ROLE_PUSH_BUTTON) and n.name == "Send Magic Link" and showing(n),
                deadline)
    if field is None or send is None:
        print("waited %.0f s for the e-mail field and its button: the sign-in screen is not shown" % scaled(60))
        return 2
    editable = field.queryEditableText()
    if how == "set":
        editable.setTextContents(address)
    else:
        editable.deleteText(0, field.queryText().characterCount)
        editable.insertText(0, address, len(address))
    text = field.queryText()
    shown = text.getText(0, text.characterCount)
    print("FIELD:" + json.dumps(shown))
    do_named_action(send, "Press")
    sent = "Magic link sent to " + address.lower() + "."
    status = None
    wait = within(30)
    while time.time() < wait:
        status = status_line(app, sent)
        if status is not None:
            break
        time.sleep(0.5)
    print("STATUS:" + json.dumps(status))
    return 0 if status is not None and status.startswith(sent) else 1


if __name__ == "__main__":
    sys.exit(main())
