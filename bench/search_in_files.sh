#!/usr/bin/env bash
# Runs the search-in-files bench beside grep and ripgrep; installs ripgrep with apt-get when it
# is missing. Build first (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v rg >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get install -y ripgrep >/dev/null
fi
exec "$root/build/bench/search_in_files_bench" "$@"
