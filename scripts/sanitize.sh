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
    local start=$SECONDS
    "$@"
    echo "== $label: $((SECONDS - start)) s"
}

build_asan() {
    configure build-asan -DKOLVAR_SANITIZE=address,undefined -DKOLVAR_FUZZ=ON
    cmake --build build-asan -j "$jobs" --target kolvar-tests kolvar-fuzz > build-asan/build.log 2>&1 ||
        { tail -50 build-asan/build.log; return 1; }
}

build_tsan() {
    configure build-tsan -DKOLVAR_SANITIZE=thread
    cmake --build build-tsan -j "$jobs" --target kolvar-tests > build-tsan/build.log 2>&1 ||
        { tail -50 build-tsan/build.log; return 1; }
}

# Symbolised reports that stop the run at the first error. Leak checking stays on for the fuzz
# targets; JUCE's singletons and the X11 libraries keep memory until exit, so the suite runs without.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0"

case "$stage" in
asan)
    timed "ASan+UBSan build (kolvar-tests, fuzz targets)" build_asan
    # The suite without the renders that only compare finished audio against references: the
    # same code paths run in the engine, stage and processor tests, at a fraction of the time.
    timed "ASan+UBSan suite" xvfb-run -a ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 \
        -E "${KOLVAR_ASAN_EXCLUDE:-^(FactorySoundRender|GoldenRender)}"
    ;;
fuzz)
    seconds="${2:-30}"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    for target in host-state preset-file tunings tstyle-map lead-map wav-file chord-table; do
        binary="build-asan/kolvar-fuzz-$target"
        corpus="tests/fuzz/corpus/$target"
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
        # Every committed input first (seeds and the inputs that once broke a reader), then new ones.
        timed "fuzz $target: corpus" "$binary" -runs=0 "$corpus" > "$work/$target-corpus.log" 2>&1 ||
            { tail -40 "$work/$target-corpus.log"; exit 1; }
        mkdir -p "$work/$target"
        timed "fuzz $target: ${seconds} s run" "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
            -artifact_prefix="$work/$target-" "$work/$target" "$corpus" > "$work/$target-run.log" 2>&1 ||
            { tail -40 "$work/$target-run.log"; ls "$work"/"$target"-* 2>/dev/null; exit 1; }
        grep -E "^#[0-9]+.*DONE" "$work/$target-run.log" | tail -1 || true
    done
    ;;
tsan)
    timed "TSan build (kolvar-tests)" build_tsan
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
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
