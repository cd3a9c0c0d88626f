#!/usr/bin/env bash
# Installs what is missing, builds Velmor and runs every test. Exits non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/install-deps.sh"
"$here/build.sh"

# Tests never see the user's own settings: a private home for the whole run.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-tests-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen

jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "${VELMOR_BUILD_DIR:-build}" --output-on-failure -j "$jobs" "$@"
