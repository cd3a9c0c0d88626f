#!/usr/bin/env bash
# Builds every test (and the program the app tests start) with AddressSanitizer, LeakSanitizer
# and UndefinedBehaviorSanitizer in build-asan/ and runs them. Any report fails the run. Too slow
# for CI.
#   scripts/asan.sh [ctest options]      e.g. scripts/asan.sh -R CrashReporter
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-asan/build.ninja ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMOR_SANITIZE=address,undefined -DVELMOR_BENCH=OFF
fi
cmake --build build-asan -j "${VELMOR_JOBS:-4}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-asan-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
# The programs that the app tests start inherit these, so their leaks count too.
export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1 strict_init_order=1 ${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
jobs=${VELMOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
ctest --test-dir build-asan --output-on-failure -j "$jobs" "$@"
