#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# It never removes a package: apt-get runs with --no-remove, and stops instead.
#
#   bash scripts/install-deps.sh            install what is missing
#   bash scripts/install-deps.sh --print    only print the apt-get commands it would run
#   bash scripts/install-deps.sh --print --fresh   ... on a machine that has none of the packages
set -euo pipefail

print=false fresh=false
for option in "$@"; do
    case "$option" in
        --print) print=true ;;
        --fresh) fresh=true ;;
        *) echo "usage: $0 [--print [--fresh]]" >&2; exit 2 ;;
    esac
done

installed() {
    ! $fresh && dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

packages=(
    build-essential cmake ninja-build ccache pkg-config git python3
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxrender-dev libxcomposite-dev
    xvfb xauth
    clang lld libclang-rt-14-dev
    lv2-dev sordi
    fluid-soundfont-gm libfluidsynth-dev
    fonts-inter
)
# libfluidsynth-dev needs a JACK development package. Left to itself apt picks JACK 1's
# libjack-dev, which a later "apt-get install jackd2" removes together with libfluidsynth-dev;
# JACK 2's, installed in the same step, stays. Where JACK 1's is installed already, switching
# would remove it, so it stays and the script says so.
if installed libjack-dev && ! installed libjack-jackd2-dev; then
    echo "Note: JACK 1's libjack-dev is installed; installing jackd2 later would remove libfluidsynth-dev." \
         "To switch first: apt-get install libjack-jackd2-dev (it replaces libjack-dev)." >&2
else
    packages+=(libjack-jackd2-dev)
fi
# Ardour (for the test that runs the VST3 in a headless session), without its recommended extras.
without_recommends=(ardour)

missing=() missing_lean=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
for package in "${without_recommends[@]}"; do
    installed "$package" || missing_lean+=("$package")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ]; then
    exit 0
fi

run=()
if $print; then
    run=(echo)
elif [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "Missing packages and not root: ${missing[*]} ${missing_lean[*]}" >&2
        exit 1
    fi
    run=(sudo)
fi
$print || echo "Installing: ${missing[*]} ${missing_lean[*]}"
"${run[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-remove "${missing[@]}"
fi
if [ ${#missing_lean[@]} -gt 0 ]; then
    "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-remove --no-install-recommends "${missing_lean[@]}"
fi
