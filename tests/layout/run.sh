#!/usr/bin/env bash
# scripts/check-layout over a small repository of its own: a Class::member that the docs name counts where the code of
# the class's files declares or defines it, and not where only a comment or a string names it; the tracker's platform
# seams that the docs list in words are the members of TrackerPlatformServices, and a stale list is caught.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layout"
repository=$(mktemp -d)
trap 'rm -rf "$repository"' EXIT
cd "$repository"
mkdir -p scripts src/tracker tests/tracker docs
cp "$script" scripts/check-layout
cat >src/tracker/CMakeLists.txt <<'CMAKE'
vesper_library(vesper_tracker SOURCES Thing.cpp)
CMAKE
cat >src/tracker/Thing.h <<'HEADER'
#pragma once

// Thing::inLineComment is only written about.
class Thing
{
public:
    /* inBlockComment, over
       inLaterLineOfBlockComment */
    void declared(); // afterCode
    const char* text = "inString // notAComment"; char quote = '"'; int afterQuote = 0;
};
HEADER
cat >src/tracker/Thing.cpp <<'SOURCE'
#include "tracker/Thing.h"

/* a comment */ void Thing::defined() {}
SOURCE
cat >src/tracker/TrackerConfiguration.h <<'HEADER'
#pragma once

struct TrackerPlatformServices
{
    /// Required.
    std::shared_ptr<platform::Clock> clock{};
    std::shared_ptr<platform::WallClockAlarm> wallClockAlarm{};
    std::shared_ptr<WebsiteBlockingSystemControlling> websiteBlockingController{};
    std::optional<QString> appBundleIdentifier{};
};
HEADER
: >README.md
seams='clock, wall-clock alarm, website blocking controller'
echo 'TEST(Thing, Runs) {}' >tests/tracker/ThingTest.cpp
git init -q .
git add .

failures=0
check() {
    local member=$1 expected=$2 output status=0
    printf 'The class: `Thing::%s`. It is built from\n`TrackerPlatformServices`, the platform seams (%s).\n' "$member" \
        "$seams" >docs/ARCHITECTURE.md
    git add docs/ARCHITECTURE.md
    output=$(bash scripts/check-layout 2>&1) || status=$?
    if [ "$expected" = known ] && [ "$status" -ne 0 ]; then
        echo "FAIL: Thing::$member is in the code, but the check says: $output"
        failures=$((failures + 1))
    elif [ "$expected" = unknown ] && [[ $output != *"names Thing::$member, which src/ does not declare"* ]]; then
        echo "FAIL: Thing::$member is not in the code, but the check says (status $status): $output"
        failures=$((failures + 1))
    fi
}
check declared known
check defined known
check afterQuote known
check inLineComment unknown
check inBlockComment unknown
check inLaterLineOfBlockComment unknown
check afterCode unknown
check inString unknown
check notAComment unknown
check nowhere unknown

stale() {
    local list=$1 output status=0
    seams=$list
    printf 'The class: `Thing::declared`. It is built from `TrackerPlatformServices`, the platform seams\n(%s).\n' \
        "$list" >docs/ARCHITECTURE.md
    git add docs/ARCHITECTURE.md
    output=$(bash scripts/check-layout 2>&1) || status=$?
    if [ "$status" -eq 0 ] || [[ $output != *"docs/ARCHITECTURE.md lists the tracker's platform seams as"* ]]; then
        echo "FAIL: the seams listed as ($list) are not TrackerPlatformServices', but the check says (status $status):" \
            "$output"
        failures=$((failures + 1))
    fi
}
stale 'clock, wall-clock alarm'
stale 'clock, wall-clock alarm, website blocking controller, login item'
stale 'clock, website blocking controller, wall-clock alarm'
stale 'clock, settings store, website blocking controller'
# Over lines, as prose wraps it, the right list holds.
seams=$'clock, wall-clock\nalarm, website   blocking controller'
check declared known
[ "$failures" -eq 0 ] && echo "check-layout judged every member and the list of seams as expected"
exit $((failures > 0))
