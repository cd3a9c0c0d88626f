#!/usr/bin/env bash
# Velmor's folder search beside grep and ripgrep on the same tree, one line per pattern:
#   bench/search_in_files.sh [--runs N] [--regex PATTERN | --word TEXT]... [FOLDER...]
# Without folders it searches a generated tree (a copy of /usr/share/doc, the system Python's
# library, an 8 MB HTML file); without patterns a common word, a rare word, a regular expression
# and a case-insensitive one. Installs ripgrep with apt-get when it is missing. Build first
# (scripts/build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v rg >/dev/null; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get install -y ripgrep >/dev/null
fi
exec "$root/build/bench/search_in_files_bench" "$@"
