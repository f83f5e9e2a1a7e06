#!/usr/bin/env bash
# Runs the desktop shell scripts' tests in gjs on a private session bus; skipped (77) without gjs or the bus tools.
set -euo pipefail
if ! command -v gjs >/dev/null || ! command -v dbus-run-session >/dev/null; then
    echo "gjs or dbus-run-session is not installed"
    exit 77
fi
exec dbus-run-session -- gjs -m "$(dirname "$0")/ShellScriptsTest.js" "$1"
