#!/usr/bin/env bash
# Configures and builds Velmor in build/ (Release). Used by run.sh and test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VELMOR_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
fi
jobs=${VELMOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --build "$build_dir" -j "$jobs"
