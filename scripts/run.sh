#!/usr/bin/env bash
# Installs what is missing, builds Velmor and starts it with the given files.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
"$here/install-deps.sh"
"$here/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "velmor: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); cannot show the window." >&2
    exit 1
fi
exec "$root/${VELMOR_BUILD_DIR:-build}/bin/velmor" "$@"
