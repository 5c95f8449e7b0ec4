#!/usr/bin/env bash
# Sanitizer and fuzz runs (clang): each stage prints how long it took.
#
#   bash scripts/sanitize.sh asan         build-asan: the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   bash scripts/sanitize.sh fuzz [secs]  build-asan: every fuzz target over its corpus, then a short run (default 30 s)
#   bash scripts/sanitize.sh tsan         build-tsan: the thread-related tests under ThreadSanitizer
#
# The two build folders are separate from build/ (they compile JUCE again, instrumented); ccache
# keeps the second build of each short.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
stage="${1:-}"
export CC=clang CXX=clang++

# JUCE's modules build at -O0: instrumented, -O1 takes three to four times as long to compile
# them (four minutes for juce_gui_basics alone). The product's own code builds at -O1 (see the
# sanitizer block of CMakeLists.txt), so the tests and fuzz targets still run at a useful speed.
configure() {
    local folder="$1"; shift
    mkdir -p "$folder"
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only -DNDEBUG" \
        "$@" > "$folder/configure.log" 2>&1 || { cat "$folder/configure.log"; return 1; }
}

timed() {
    local label="$1"; shift
    local start=$SECONDS status=0
    "$@" || status=$?
    echo "== $label: $((SECONDS - start)) s"
    return $status
}

# Prints what a failed fuzz run left behind, so the input survives in the CI log.
show_inputs() {
    for input in "$1"crash-* "$1"timeout-* "$1"leak-* "$1"oom-*; do
        [ -f "$input" ] && { echo "$input, base64:"; base64 -w0 "$input"; echo; }
    done
    return 0
}

# Runs a command with its output in a log file.
quietly() {
    local log="$1"; shift
    "$@" > "$log" 2>&1
}

build_asan() {
    configure build-asan -DKOLVAR_SANITIZE=address,undefined -DKOLVAR_FUZZ=ON
    cmake --build build-asan -j "$jobs" --target kolvar-tests kolvar-engine-tests kolvar-fuzz kolvar-fuzz-seeds > build-asan/build.log 2>&1 ||
        { tail -50 build-asan/build.log; return 1; }
}

build_tsan() {
    configure build-tsan -DKOLVAR_SANITIZE=thread
    cmake --build build-tsan -j "$jobs" --target kolvar-tests kolvar-engine-tests > build-tsan/build.log 2>&1 ||
        { tail -50 build-tsan/build.log; return 1; }
}

# Symbolised reports that stop the run at the first error. Leak checking stays on for the fuzz
# targets; JUCE's singletons and the X11 libraries keep memory until exit, so the suite runs without.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0"

case "$stage" in
asan)
    timed "ASan+UBSan build (test binaries, fuzz targets)" build_asan
    # A subset, to fit CI's time on two cores: the whole suite takes about half an hour here
    # instrumented. It runs every test of the readers of files, states and presets, of the
    # engine, the stages and the processor. Left out, with their share of that half hour:
    # hosting the built plug-in and the tools (Lv2Render, HostedPlugin, HostedEditor, RenderTool,
    # ShotTool: mostly JUCE's format wrappers, ~17 min; the LV2 plug-in's own tests, Lv2Plugin,
    # and the VST3's over-long blocks, HostileHostBlocks, do run: both clients are compiled into
    # the plug-in, patched by us); the editor's components (preset bar,
    # chord section, effects, pedal and gestures panels, fretboard, shell: JUCE's graphics,
    # ~5 min); whole-instrument renders through a loaded library (SampleLibraryTest, Chain,
    # EngineRender, FactorySound*: ~5 min; the loader and the banks' readers are fuzzed instead);
    # the sample writer's sound checks and the level sweeps (LibraryWriterTest, EffectsCeiling,
    # DcOffset: ~2 min). ProcessorRule's restore-wait test is left out too: it takes a one-second
    # sleep to be far longer than a restore, which an instrumented restore is not.
    timed "ASan+UBSan suite" xvfb-run -a ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 \
        -R "${KOLVAR_ASAN_TESTS:-^(Untrusted|Hostile|State|Preset|Tuning|SampleData|SampleMap|SampleSet|TStyleBank|LeadBank|Chord|Snapshots|Processor|AllocationCounter|Engine|Effects|Amp|Pedal|FxModel|StageMath|Fixture|Lv2Plugin)[A-Za-z]*\\.}" \
        -E "${KOLVAR_ASAN_EXCLUDE:-^ProcessorRule\\.RestoreWaitsForTheRestoredGuitarsBank$|^(EngineRender|EffectsCeiling|PedalPanelTest|PresetBar[A-Za-z]*|ChordSection|ChordSearch[A-Za-z]*)\\.}"
    ;;
fuzz)
    export seconds="${2:-30}" work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    # The committed seeds are what kolvar-fuzz-seeds writes from the instrument's own files
    # (inputs added to the corpus by hand are left alone).
    check_seeds() {
        local written="$work/seeds" stale=() file
        ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" build-asan/kolvar-fuzz-seeds "$written" || return 1
        while IFS= read -r file; do
            cmp -s "$written/$file" "tests/fuzz/corpus/$file" || stale+=("$file")
        done < <(cd "$written" && find . -type f | sed 's|^\./||' | sort)
        if [ ${#stale[@]} -gt 0 ]; then
            echo "tests/fuzz/corpus differs from what kolvar-fuzz-seeds writes: ${stale[*]}"
            echo "Run build-asan/kolvar-fuzz-seeds tests/fuzz/corpus and commit the corpus."
            return 1
        fi
        echo "   seeds: $(find "$written" -type f | wc -l) files, as kolvar-fuzz-seeds writes them"
    }
    timed "fuzz seeds match their generator" check_seeds
    # Every committed input first (seeds and the inputs that once broke a reader), then new ones;
    # one target per core at a time.
    fuzz_target() {
        local target="$1"
        local binary="build-asan/kolvar-fuzz-$target" corpus="tests/fuzz/corpus/$target"
        timed "fuzz $target: corpus" quietly "$work/$target-corpus.log" "$binary" -runs=0 "$corpus" ||
            { tail -40 "$work/$target-corpus.log"; return 1; }
        mkdir -p "$work/$target"
        timed "fuzz $target: ${seconds} s run" quietly "$work/$target-run.log" "$binary" -max_total_time="$seconds" \
            -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$work/$target-" "$work/$target" "$corpus" ||
            { tail -40 "$work/$target-run.log"; show_inputs "$work/$target-"; return 1; }
        echo "   $target: $(grep -E "^Done [0-9]+ runs" "$work/$target-run.log" | tail -1)"
    }
    export -f fuzz_target timed quietly show_inputs
    printf '%s\n' host-state preset-file tunings tstyle-map lead-map wav-file chord-table midi midi-file state-file |
        xargs -P "$jobs" -I{} bash -c 'fuzz_target "$1"' _ {}
    ;;
tsan)
    # Set before the build: listing the tests after linking runs the binaries too.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
    timed "TSan build (test binaries)" build_tsan
    # Tests where more than one thread meets: the library loader, shared libraries across
    # processors, the preset save lock, state restores against the audio lock, the command queue.
    timed "TSan thread tests" xvfb-run -a ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 900 \
        -R "${KOLVAR_TSAN_TESTS:-^(SampleLibrary|PresetLock|PresetSave|EngineRealtime|Processor|State)}"
    ;;
*)
    echo "usage: $0 asan | fuzz [seconds] | tsan" >&2
    exit 2
    ;;
esac
