#!/usr/bin/env bash
# Builds the libFuzzer programs with clang in build-fuzz/ and runs one of them:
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
exec build-fuzz/tests/fuzz_"$name" "$corpus" "$@"
