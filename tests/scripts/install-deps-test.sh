#!/usr/bin/env bash
# What scripts/install-deps.sh would run on a fresh machine (--print --fresh): no apt-get step may
# remove a package; JACK 2's development package comes in the same step as libfluidsynth-dev
# (with JACK 1's, a later "apt-get install jackd2" removes libfluidsynth-dev); Ardour comes without
# its recommended extras.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh"

commands="$(bash "$script" --print --fresh)" || { echo "install-deps.sh --print --fresh failed"; exit 1; }
installs="$(grep -E 'apt-get( [^ ]+)* install ' <<< "$commands")"
failures=0
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

[ -n "$installs" ] || fail "no apt-get install step"
while IFS= read -r line; do
    [ -z "$line" ] && continue
    grep -q -- " --no-remove " <<< "$line" || fail "an install step may remove packages: $line"
done <<< "$installs"
grep -E ' libfluidsynth-dev( |$)' <<< "$installs" | grep -qE ' libjack-jackd2-dev( |$)' ||
    fail "libjack-jackd2-dev is not installed in the same step as libfluidsynth-dev"
grep -E ' ardour( |$)' <<< "$installs" | grep -q -- "--no-install-recommends" ||
    fail "ardour is not installed, or with its recommended packages"
while IFS= read -r line; do
    grep -qE '^(apt-get|env DEBIAN_FRONTEND=noninteractive apt-get) ' <<< "$line" || fail "unexpected step: $line"
done <<< "$commands"

echo "$commands"
[ $failures -eq 0 ] && echo "install-deps.sh: every step keeps installed packages."
[ $failures -eq 0 ]
