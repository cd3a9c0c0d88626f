#!/usr/bin/env bash
# Builds the tests of the outline cache, the code service, the structure view, the editor
# middleware and the editors' completion and error highlighting workers with ThreadSanitizer in build-tsan/ and runs them, the
# stress test of background parses and shut-down among them. Too slow for CI.
#   scripts/tsan.sh [ctest options]      e.g. scripts/tsan.sh -R Stress
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-tsan/build.ninja ]; then
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_SANITIZE=thread \
        -DVELMOR_BENCH=OFF
fi
cmake --build build-tsan -j 4 --target test_codecompletion test_services test_editor test_toolboxes \
    test_platform_syntedit

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-tsan-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
# The error-highlighting tests start the interpreter from a process with threads; the child only
# execs, which the sanitizer refuses to follow without die_after_fork=0.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
ctest --test-dir build-tsan --output-on-failure \
    -R 'NameSpaceCache|CodeService|StructureView|CompletionFramework|ErrorHiliting|AutoCompletePopup|PythonError|EditorMiddleware|MemoBytes' "$@"
