#!/usr/bin/env bash
# Installs what is missing, builds the program and what it needs at run time (no test, bench or
# fuzz program) and starts it with the given files. The program lands in build/bin/velmor, which
# can be started again directly.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
build_dir=${VELMOR_BUILD_DIR:-build}
"$here/install-deps.sh"
cd "$root"
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
jobs=${VELMOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --build "$build_dir" -j "$jobs" --target velmor_runtime
exec "$build_dir/bin/velmor" "$@"
