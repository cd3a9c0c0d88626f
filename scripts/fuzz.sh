#!/usr/bin/env bash
# Builds the libFuzzer programs with clang in build-fuzz/, every library instrumented for coverage
# and built with AddressSanitizer and UBSan, runs one of them and prints the coverage it reached:
#   scripts/fuzz.sh <name> [libFuzzer options]     e.g. scripts/fuzz.sh ini -max_total_time=60
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: scripts/fuzz.sh <name> [libFuzzer options]}
shift
if [ ! -f build-fuzz/build.ninja ]; then
    CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMOR_FUZZ=ON -DVELMOR_BENCH=OFF
fi
cmake --build build-fuzz --target "fuzz_$name"
corpus=$(mktemp -d)
cp -r "tests/fuzz/corpus/$name/." "$corpus/"
# Test fixtures that seed a target too (the same folders as in tests/fuzz/CMakeLists.txt).
case $name in
    lexer) cp tests/data/lexers/* "$corpus/" ;;
esac
# UBSan reports carry a stack, like AddressSanitizer's.
export UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
build-fuzz/tests/fuzz_"$name" -print_final_stats=1 "$corpus" "$@" 2>&1 | tee "$log" ||
    status=${PIPESTATUS[0]}
# What the fuzzer could see and what it reached: the counters of the instrumented code, and the
# last status line's edge coverage (cov) and features (ft).
counters=$(grep -oE '[0-9]+ inline 8-bit counters' "$log" | head -n 1 || true)
reached=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
echo "fuzz_$name: ${counters:-no counters reported}; reached ${reached:-nothing}; corpus in $corpus"
exit "$status"
