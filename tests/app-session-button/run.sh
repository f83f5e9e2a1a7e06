#!/usr/bin/env bash
# bench/app-session/button.py over a stand-in accessibility library: it finds the application's push button by its
# role's number, whatever the library of the release calls the role ("push button" on Debian 12, "button" on
# Debian 13), and only one that shows; it presses it or says where its middle is.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
button="$here/../../bench/app-session/button.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PYTHONPATH="$here" STAND_IN_PRESSED="$work/pressed" PYTHONDONTWRITEBYTECODE=1

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# CASE DESKTOP ACTION EXPECTED: EXPECTED is what it prints (centre) or presses (press), "-" when it finds none.
check() {
    local case=$1 desktop=$2 action=$3 expected=$4 output status=0 got
    : >"$work/pressed"
    output="$(STAND_IN_DESKTOP="$desktop" /usr/bin/python3 "$button" "$action" "Continue with Google" 1 2>&1)" ||
        status=$?
    if [ "$expected" = - ]; then
        [ "$status" -eq 1 ] && [ -z "$output" ] && [ ! -s "$work/pressed" ] ||
            fail "$case: found one: $status, \"$output\", pressed \"$(cat "$work/pressed")\""
        return 0
    fi
    [ "$status" -eq 0 ] || fail "$case: ended with $status: $output"
    if [ "$action" = press ]; then got="$(cat "$work/pressed")"; else got="$output"; fi
    [ "$got" = "$expected" ] || fail "$case: $action gave \"$got\", not \"$expected\""
}

app() { # ROLE ROLE_NAME SHOWING: the application with one node named as the sign-in button, beside another program
    printf '[{"name": "xmessage"}, {"name": "vesperan", "children": [{"name": "window", "children": [
        {"name": "Continue with Google", "role": "%s", "role_name": "%s", "showing": %s,
         "extents": [100, 200, 51, 21]}]}]}]' "$1" "$2" "$3"
}

check "Debian 13's name" "$(app PUSH_BUTTON button true)" centre "125 210"
check "Debian 13's name" "$(app PUSH_BUTTON button true)" press "Continue with Google"
check "Debian 12's name" "$(app PUSH_BUTTON "push button" true)" centre "125 210"
check "Debian 12's name" "$(app PUSH_BUTTON "push button" true)" press "Continue with Google"
check "a label of that name" "$(app LABEL "push button" true)" press -
check "a button that does not show" "$(app PUSH_BUTTON button false)" centre -
check "no application" '[{"name": "xmessage"}]' press -

if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "the bench's button: found by its role's number, under either name"
