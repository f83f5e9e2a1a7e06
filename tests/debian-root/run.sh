#!/usr/bin/env bash
# scripts/test-on-debian with a root given in VESPER_DEBIAN_ROOT: a folder that another user made or can write to, or
# one below such a folder, is refused with the reason before anything is touched; a folder of root's that no one else
# can write goes on to be made. debootstrap and the other programs that would change the machine are stand-ins here
# that only note that they were called.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/test-on-debian"
if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
    echo "needs root and the user nobody" >&2
    exit 77
fi
# Below /var/lib, which root alone can write to, as the path to a root must be.
base="$(mktemp -d /var/lib/vesperan-debian-root-check.XXXXXX)"
shared="$(mktemp -d)"
trap 'rm -rf --one-file-system "$base" "$shared"' EXIT

mkdir -p "$base/bin"
for program in debootstrap apt-get mount chroot git; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$program" "$base/called" >"$base/bin/$program"
    chmod 0755 "$base/bin/$program"
done
# debootstrap's stand-in also ends the script at once: with nothing mounted or started, its clean-up (a walk over every
# process, slow on a busy machine) would find nothing to do.
printf '#!/bin/sh\necho "debootstrap $*" >>"%s"\nkill -KILL "$PPID"\n' "$base/called" >"$base/bin/debootstrap"
# Made first by another user: as nobody, in a shared place.
install -d -o nobody -m 0755 "$base/nobodys" "$base/nobodys-parent"
install -d -m 0755 "$base/nobodys-parent/root"
install -d -m 0777 "$base/world-writable" && install -d -m 0755 "$base/world-writable/root"
install -d -m 1777 "$base/sticky" && install -d -m 0755 "$base/sticky/root"
install -d -m 0775 "$base/group-writable" && install -d -m 0755 "$base/group-writable/root"
ln -s "$base/nobodys" "$base/link-to-nobodys"
install -d -m 0755 "$base/good"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
state() { stat -c '%u %a %Y' -- "$1" 2>/dev/null || echo missing; }

refused() { # ROOT WORDS: refused, with WORDS in the message, the folder as it was and nothing called
    local given=$1 words=$2 before output status=0
    before="$(state "$given")"
    : >"$base/called"
    output="$(PATH="$base/bin:$PATH" VESPER_DEBIAN_ROOT="$given" bash "$script" 13 2>&1)" || status=$?
    [ "$status" -eq 2 ] || fail "$given: ended with $status, not 2: $output"
    [[ $output == *"is refused: "*"$words"* ]] || fail "$given: the message does not say \"$words\": $output"
    [ "$(state "$given")" = "$before" ] || fail "$given: changed from $before to $(state "$given")"
    [ ! -s "$base/called" ] || fail "$given: called $(cat "$base/called")"
}

accepted() { # ROOT: taken, made as root's, and debootstrap called for it
    local given=$1 output status=0
    : >"$base/called"
    output="$(PATH="$base/bin:$PATH" VESPER_DEBIAN_ROOT="$given" bash "$script" 13 2>&1)" || status=$?
    [[ $output != *"is refused"* ]] || fail "$given: refused: $output"
    grep -qx "debootstrap .* trixie $given .*" "$base/called" || fail "$given: no debootstrap into it: $output"
    [ "$(stat -c '%u %a' -- "$given")" = "0 755" ] || fail "$given: made as $(stat -c '%u %a' -- "$given")"
}

refused "$base/nobodys" "$base/nobodys belongs to nobody, not to root"
refused "$base/nobodys/new" "$base/nobodys belongs to nobody, not to root"
refused "$base/nobodys-parent/root" "$base/nobodys-parent belongs to nobody, not to root"
refused "$base/link-to-nobodys" "$base/nobodys belongs to nobody, not to root"
refused "$base/world-writable/root" "$base/world-writable can be written by users other than root (mode 777)"
refused "$base/sticky/root" "$base/sticky can be written by users other than root (mode 1777)"
refused "$base/group-writable/root" "$base/group-writable can be written by users other than root (mode 775)"
# The usual shared place: a folder of root's own in it is still refused.
if [ "$(stat -c '%u %a' -- "$(dirname "$shared")")" = "0 1777" ]; then
    refused "$shared" "$(dirname "$shared") can be written by users other than root (mode 1777)"
fi
refused "$base/good/../nobodys" "$base/nobodys belongs to nobody, not to root"
accepted "$base/good"
accepted "$base/good/not/made/yet"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "given Debian roots: all refused or taken as they should be"
