# The inner half of run.sh, inside a private D-Bus session: a real Secret Service, the accessibility bus through
# which the window is read and its buttons pressed, a stand-in browser, and the real vesperan.
import os
import shlex
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from time_scale import scaled  # noqa: E402

WORK = os.environ["WORK"]
VESPERAN = os.environ["VESPERAN"]
CONFIG = os.environ["XDG_CONFIG_HOME"]
DATA = os.environ["XDG_DATA_HOME"]
BROWSER_LOG = os.path.join(WORK, "browser.log")
OPENER = os.path.join(WORK, "opener")
children = []


def fail(message):
    print("FAIL: " + message, flush=True)
    for child in children:
        if child.poll() is None:
            child.terminate()
    sys.exit(1)


def wait_until(condition, seconds=30):
    deadline = time.monotonic() + scaled(seconds)
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def start(arguments, **extra):
    environment = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    environment.update(extra)
    child = subprocess.Popen(arguments, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    children.append(child)
    return child


def quit_application(child):
    # The system's terminate request goes through the same decision as the menu's Quit.
    child.terminate()
    try:
        output = child.communicate(timeout=scaled(30))[0].decode(errors="replace")
    except subprocess.TimeoutExpired:
        child.kill()
        fail("vesperan did not quit")
    return output


# A real Secret Service, unlocked, as a desktop session has it.
keyring = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"test-password",
                         capture_output=True)
if keyring.returncode != 0:
    print("the Secret Service could not start: " + keyring.stderr.decode(errors="replace"))
    sys.exit(77)
for line in keyring.stdout.decode().splitlines():
    name, _, value = line.partition("=")
    if name:
        os.environ[name] = value
children.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"]))
time.sleep(scaled(1))
import pyatspi  # noqa: E402  (after the accessibility bus is up)

# The user's browser: given the account service's page, it shows it, follows the page on to the callback URL and
# hands that to the desktop's opener, as a browser does with a link of a scheme it does not handle itself.
PAGES = os.path.join(WORK, "pages.log")
standin = os.path.join(WORK, "bin", "standin-browser")
with open(standin, "w") as script:
    script.write("#!/usr/bin/python3\n"
                 "import html, os, re, shlex, sys, urllib.request\n"
                 f"with open({BROWSER_LOG!r}, 'a') as log:\n"
                 "    log.write(sys.argv[1] + '\\n')\n"
                 f"page = urllib.request.urlopen(sys.argv[1], timeout={scaled(30)}).read().decode()\n"
                 f"with open({PAGES!r}, 'a') as shown:\n"
                 "    shown.write(page + '\\n')\n"
                 "target = re.search(r'<meta http-equiv=\"refresh\" content=\"0;url=([^\"]*)\">', page)\n"
                 "if not target:\n"
                 "    sys.exit(1)\n"
                 f"opener = shlex.split(open({OPENER!r}).read())\n"
                 "os.execvp(opener[0], opener + [html.unescape(target.group(1))])\n")
os.chmod(standin, 0o700)
with open(os.path.join(DATA, "applications", "standin-browser.desktop"), "w") as entry:
    entry.write("[Desktop Entry]\nType=Application\nName=Stand-in Browser\n"
                f"Exec={standin} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
with open(os.path.join(CONFIG, "mimeapps.list"), "w") as mimeapps:
    mimeapps.write("[Default Applications]\nx-scheme-handler/http=standin-browser.desktop\n"
                   "x-scheme-handler/https=standin-browser.desktop\n")


def browser_visits():
    if not os.path.exists(BROWSER_LOG):
        return []
    with open(BROWSER_LOG) as log:
        return log.read().split()


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(index)
        if candidate is not None and candidate.name.lower() == "vesperan":
            return candidate
    return None


def showing(name, role=pyatspi.ROLE_PUSH_BUTTON):
    """The showing control of this role and accessible name in the application's window, or None."""
    root = application()
    if root is None:
        return None
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if node.name == name and node.getRole() == role and node.getState().contains(pyatspi.STATE_SHOWING):
                return node
            stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        except Exception:
            continue
    return None


def signed_in():
    return showing("Previous day") is not None and showing("Continue with Google") is None


def sign_in_with_google(opener, process):
    with open(OPENER, "w") as chosen:
        chosen.write(opener)
    if not wait_until(lambda: showing("Continue with Google") is not None, 40):
        fail("the sign-in screen did not appear:\n" + quit_application(process))
    visits = len(browser_visits())
    showing("Continue with Google").queryAction().doAction(0)
    if not wait_until(lambda: len(browser_visits()) > visits, 20):
        fail("the browser was not opened:\n" + quit_application(process))
    if not wait_until(signed_in, 30):
        fail(f"the sign-in through {opener} did not reach the application:\n" + quit_application(process))
    print(f"signed in through {opener} after the browser saw {browser_visits()[-1]}", flush=True)


def autostart_command():
    path = os.path.join(CONFIG, "autostart", "com.vesper.app.desktop")
    if not os.path.exists(path):
        fail("no autostart entry was written")
    with open(path) as entry:
        execs = [line[5:] for line in entry.read().splitlines() if line.startswith("Exec=")]
    if len(execs) != 1:
        fail("the autostart entry has no single Exec line")
    return execs[0]


# 1. Started as from the menu, with nothing configured: the service inside the application answers the sign-in.
first = start([VESPERAN])
sign_in_with_google("xdg-open", first)
entry_path = os.path.join(DATA, "applications", "com.vesper.app.desktop")
with open(entry_path) as entry:
    handler_exec = [line for line in entry.read().splitlines() if line.startswith("Exec=")]
if handler_exec != [f"Exec={VESPERAN} %u"]:
    fail(f"the URL handler's Exec line is {handler_exec}")
# The browser is given a one-time address of the sign-in on this computer, which leads to the page: its command line,
# which every user can read, shows neither the sign-in's state nor its challenge.
if len(browser_visits()) != 1 or "/auth/v1/sign-in/" not in browser_visits()[0]:
    fail(f"the browser saw {browser_visits()}")
if "state" in browser_visits()[0] or "challenge" in browser_visits()[0]:
    fail(f"the browser's command line shows the sign-in: {browser_visits()[0]}")
if not browser_visits()[0].startswith("http://127.0.0.1:"):
    fail("the sign-in page is not on this computer")
with open(PAGES) as shown:
    if "Vesperan finishes signing in once your browser opens this link in it." not in shown.read():
        fail("the browser's tab did not say how the sign-in ends")
output = quit_application(first)
if "access_token" in output or "refresh_token" in output:
    fail("the application wrote a token:\n" + output)
lookup = subprocess.run(["secret-tool", "search", "--all", "server", "com.vesper.auth"], capture_output=True)
if b"session.v1" not in lookup.stdout + lookup.stderr:
    fail("the session is not in the Secret Service:\n" + lookup.stdout.decode() + lookup.stderr.decode())

# 2. Started the way the autostart entry says, as at the next login: signed in, with no new sign-in.
command = autostart_command()
second = start(shlex.split(command))
if not wait_until(signed_in, 40):
    fail("the start at login is not signed in:\n" + quit_application(second))
if len(browser_visits()) != 1:
    fail("the start at login asked for a new sign-in")
quit_application(second)

# 3. An application whose path needs quoting, signed out, signs in through gio.
subprocess.run(["secret-tool", "clear", "server", "com.vesper.auth"], check=False)
spaced = os.path.join(WORK, "Vesperan Apps")
os.mkdir(spaced)
built = os.path.dirname(VESPERAN)
# The application's files: the program, the bridge, the modules it opens on first use beside itself.
modules = [name for name in os.listdir(built) if name.startswith("libvesper_") and name.endswith(".so")]
if not modules:
    fail(f"no modules beside {VESPERAN}")
for name in [os.path.basename(VESPERAN), "vesperan-browser-bridge"] + modules:
    shutil.copy2(os.path.join(built, name), spaced)
shutil.copytree(os.path.join(built, "resources"), os.path.join(spaced, "resources"))
third = start([os.path.join(spaced, os.path.basename(VESPERAN))])
sign_in_with_google("gio open", third)
with open(entry_path) as entry:
    handler_exec = [line for line in entry.read().splitlines() if line.startswith("Exec=")]
if handler_exec != [f"Exec=\"{spaced}/{os.path.basename(VESPERAN)}\" %u"]:
    fail(f"the URL handler's Exec line is {handler_exec}")
quit_application(third)
print("signed in through xdg-open and gio, and again at login without a new sign-in", flush=True)
