#!/usr/bin/env bash
# The sign-in of a new user on a plain X desktop, with nothing configured: the real vesperan runs its own account
# service, the user's browser (a stand-in that follows the service's page) hands the sign-in back through the
# desktop's real opener (xdg-open in its generic mode, then gio for a path that needs quoting), the session is kept
# in a real Secret Service, and a start as the autostart entry says finds it signed in.
#   run.sh VESPERAN_EXECUTABLE
# Exits 77 (skip) when a tool it needs is missing.
set -euo pipefail
vesperan="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in Xvfb openbox dbus-run-session gnome-keyring-daemon xdg-open gio curl /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is not installed"; exit 77; }

work="$(mktemp -d)"
chmod 700 "$work"
cleanup() {
    local left
    left="$(jobs -p)"
    if [ -n "$left" ]; then kill $left 2>/dev/null || true; wait $left 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"
chmod 700 "$XDG_RUNTIME_DIR"
# Nothing names an account service or a model, and no desktop is named: xdg-open runs in its generic mode. The
# suite's own settings (VESPER_TEST_*: its time scale) stay.
for name in $(env | sed -n 's/^\(VESPER_[A-Z_]*\|SUPABASE_[A-Z_]*\|OPENAI_[A-Z_]*\)=.*/\1/p'); do
    case $name in VESPER_TEST_*) ;; *) unset "$name" ;; esac
done
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION MATE_DESKTOP_SESSION_ID BROWSER
unset WAYLAND_DISPLAY
# No session bus: an unset address would have libdbus start one for the display, whose keyring prompt takes the front.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vesper-no-session-bus
# systemctl agrees without touching the user's systemd, for the relaunch agent a strict block would ask for.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/systemctl"
chmod 700 "$work/bin/systemctl"
export PATH="$work/bin:$PATH"

Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
# Ten seconds on a calm machine, stretched by the suite's time scale.
tries="$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from time_scale import scaled; print(round(scaled(100)))' \
    "$here/../../support")"
for _ in $(seq "$tries"); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &

export WORK="$work" VESPERAN="$vesperan"
dbus-run-session -- /usr/bin/python3 "$here/sign_in_round.py"
