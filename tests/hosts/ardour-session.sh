#!/usr/bin/env bash
# Runs Kolvar Electric's VST3 in headless Ardour (Debian's ardour 7, its luasession) several times
# in a row: each run creates a session on the Dummy backend with one MIDI track playing the
# instrument from a Lua note phrase, exports 2 s and closes the session (ardour-session.lua).
# A run passes when Ardour exits cleanly after "session closed" and the export holds sound.
#
#   tests/hosts/ardour-session.sh --plugin BUNDLE.vst3 (--samples FOLDER | --library-tool kolvar-library)
#                                 [--runs N] [--seconds S] [--keep FOLDER]
#
# Every run uses glibc's checking allocator (libc_malloc_debug with MALLOC_CHECK_=3) and fills
# freed memory (glibc.malloc.perturb), so memory used after it was freed, or freed twice, shows
# at once instead of one run in several. Exits 77 (skipped) when Ardour is not installed.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
plugin="" samples="" library_tool="" runs=10 seconds=2 keep=""
while [ $# -gt 0 ]; do
    case "$1" in
        --plugin) plugin="$2"; shift 2 ;;
        --samples) samples="$2"; shift 2 ;;
        --library-tool) library_tool="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --keep) keep="$2"; shift 2 ;;
        *) echo "usage: $0 --plugin BUNDLE.vst3 (--samples FOLDER | --library-tool kolvar-library) [--runs N] [--seconds S] [--keep FOLDER]" >&2
           exit 2 ;;
    esac
done

ardour_lua="$(command -v ardour7-lua || true)"
ardour_lib=/usr/lib/ardour7
scanner="$ardour_lib/ardour-vst3-scanner"
if [ -z "$ardour_lua" ] || [ ! -x "$scanner" ]; then
    echo "SKIPPED: Ardour 7 is not installed (no ardour7-lua or $scanner); scripts/install-deps.sh installs Debian's ardour."
    exit 77
fi
if [ ! -d "$plugin" ]; then
    echo "no VST3 bundle at \"$plugin\" (--plugin)" >&2
    exit 2
fi
plugin="$(cd "$plugin" && pwd)"   # a path ending in "/.." names the bundle too
if [ -z "$samples" ] && [ ! -x "$library_tool" ]; then
    echo "give the sample library (--samples) or the kolvar-library tool that writes a small one (--library-tool)" >&2
    exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-ardour.XXXXXX")"
cleanup() { if [ -n "$keep" ]; then mkdir -p "$keep" && cp -R "$work/." "$keep/"; fi; rm -rf "$work"; }
trap cleanup EXIT

# Ardour's own folders (configuration, plug-in cache, Lua scripts) and the instrument's user
# files live in a home of their own.
home="$work/home"
mkdir -p "$home/.vst3" "$home/.config/ardour7/scripts"
cp -R "$plugin" "$home/.vst3/"
bundle="$home/.vst3/$(basename "$plugin")"
# Ardour takes a VST3 from its cache only when the cache file is newer than the module, to the
# second; a bundle copied within the second of the scan would be ignored.
find "$bundle" -exec touch -d "-2 minutes" {} +
cp "$here/kolvar-notes.lua" "$home/.config/ardour7/scripts/"

if [ -z "$samples" ]; then
    samples="$work/samples"
    HOME="$home" "$library_tool" "$samples" --synthetic --small --guitars archtop,humbucker > "$work/library.log" 2>&1 ||
        { cat "$work/library.log"; exit 1; }
fi

# luasession scans no plug-ins itself: it reads the cache that Ardour's scanner writes.
if ! HOME="$home" LD_LIBRARY_PATH="$ardour_lib" "$scanner" -f -q "$bundle" > "$work/scan.log" 2>&1; then
    echo "ardour-vst3-scanner failed on $bundle:"; cat "$work/scan.log"
    exit 1
fi

malloc_debug=""
for candidate in /lib/x86_64-linux-gnu/libc_malloc_debug.so.0 /usr/lib/x86_64-linux-gnu/libc_malloc_debug.so.0 \
                 /lib64/libc_malloc_debug.so.0; do
    [ -f "$candidate" ] && { malloc_debug="$candidate"; break; }
done

# The export's peak in dBFS, or nothing when the file is missing, silent or shorter than asked.
export_peak() {
    python3 - "$1" "$seconds" <<'PY'
import array, math, sys, wave
try:
    w = wave.open(sys.argv[1])
except (OSError, wave.Error):
    sys.exit(0)
width, frames, rate = w.getsampwidth(), w.getnframes(), w.getframerate()
if width != 2 or frames < 0.95 * float(sys.argv[2]) * rate:
    sys.exit(0)
data = array.array("h", w.readframes(frames))
peak = max((abs(x) for x in data), default=0) / 32768.0
if peak > 1e-4:
    print("%.1f" % (20 * math.log10(peak)))
PY
}

failed=0
started=$SECONDS
for run in $(seq 1 "$runs"); do
    session="$work/session-$run"
    log="$work/run-$run.log"
    begin=$SECONDS
    env HOME="$home" KOLVAR_ELECTRIC_SAMPLES="$samples" \
        ${malloc_debug:+LD_PRELOAD="$malloc_debug"} MALLOC_CHECK_=3 GLIBC_TUNABLES=glibc.malloc.perturb=165 \
        timeout 180 "$ardour_lua" "$here/ardour-session.lua" "$session" kolvar "$seconds" > "$log" 2>&1 < /dev/null
    status=$?
    peak="$(export_peak "$session/export/kolvar.wav")"
    problem=""
    if [ $status -ne 0 ]; then
        problem="Ardour exited with status $status"
        [ $status -gt 128 ] && problem="$problem (signal $((status - 128)))"
    elif ! grep -q "^session closed$" "$log"; then
        problem="the session did not close"
    elif [ -z "$peak" ]; then
        problem="the export is missing, short or silent"
    fi
    if [ -n "$problem" ]; then
        failed=$((failed + 1))
        echo "run $run: FAILED, $problem ($((SECONDS - begin)) s). Its output:"
        grep -v "encoder is not available" "$log" | tail -25 | sed 's/^/    /'
    else
        echo "run $run: ok, session closed, export peak $peak dBFS ($((SECONDS - begin)) s)"
    fi
    rm -rf "$session"
done

echo "$((runs - failed)) of $runs Ardour sessions closed cleanly in $((SECONDS - started)) s${malloc_debug:+ (glibc malloc checks on)}."
[ $failed -eq 0 ]
