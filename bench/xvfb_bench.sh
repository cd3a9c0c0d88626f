# Shared by the benches that time Velmor beside FeatherPad and Geany under Xvfb; sourced, not
# run. Expects $editors, $py and $velmor to be set.

# Installs what the bench needs (xvfb, xdotool, the peers named in $editors, python3-xlib) and
# stops when Velmor is named but not built.
install_bench_needs() {
    local missing=() sudo_=""
    command -v Xvfb >/dev/null || missing+=(xvfb)
    command -v xdotool >/dev/null || missing+=(xdotool)
    [[ " $editors " == *" featherpad "* ]] && ! command -v featherpad >/dev/null && missing+=(featherpad)
    [[ " $editors " == *" geany "* ]] && ! command -v geany >/dev/null && missing+=(geany)
    "$py" -c 'import Xlib' 2>/dev/null || missing+=(python3-xlib)
    if ((${#missing[@]})); then
        echo "Installing ${missing[*]}" >&2
        [ "$(id -u)" -ne 0 ] && sudo_=sudo
        $sudo_ apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
    if [[ " $editors " == *" velmor "* && ! -x "$velmor" ]]; then
        echo "No $velmor: build Velmor first (scripts/build.sh)." >&2
        exit 1
    fi
}

# Starts an Xvfb screen of WIDTH x HEIGHT on a free display number (its log in FOLDER), exports
# DISPLAY, sets xvfb_pid for the caller's clean-up and puts the pointer in the bottom right
# corner, out of the windows' way.
start_display() { # WIDTH HEIGHT FOLDER
    local width=$1 height=$2 folder=$3
    exec 3>"$folder/displayfd"
    Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset >"$folder/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$folder/displayfd" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n1 "$folder/displayfd")"
    exec 3>&-
    xdotool mousemove $((width - 1)) $((height - 1))
}

# Writes FILE: about MB megabytes of real Python, this machine's standard library end to end.
make_python_file() { # MB FILE
    "$py" - "$1" "$2" <<'PY'
import pathlib, sys
target = int(sys.argv[1]) * 1000 * 1000
files = sorted(pathlib.Path("/usr/lib/python3.11").rglob("*.py"))
out, size = [], 0
while size < target:
    for f in files:
        try:
            data = f.read_bytes()
        except OSError:
            continue
        if not data.endswith(b"\n"):
            data += b"\n"
        out.append(data)
        size += len(data)
        if size >= target:
            break
with open(sys.argv[2], "wb") as f:
    f.write(b"".join(out)[:target].rsplit(b"\n", 1)[0] + b"\n")
PY
}

# Makes HOME a private home for one editor and sets home_env to the environment that points the
# editor at it. Velmor gets its settings as a first run leaves them (the first-run form answered,
# so what is measured is the everyday start and the keys go to the editor), unless it has some.
prepare_home() { # EDITOR HOME
    local editor=$1 home=$2
    mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    if [ "$editor" = velmor ] && [ ! -d "$home/config/velmor" ]; then
        local settings="$home/config/velmor/v1.0 Alpha Milestone 2/settings"
        mkdir -p "$settings"
        cp -r "$(dirname "$velmor")/../default_settings/." "$settings/"
        rm -f "$settings/firstrun"
    fi
    home_env=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
        DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1)
}

# Makes the scratch folder ($scratch, named after NAME) and the clean-up that stops the editor and
# the display and removes the folder, whatever ends the bench. Sets xvfb_pid and editor_pid empty.
start_scratch() { # NAME
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-$1-XXXXXX")
    xvfb_pid=""
    editor_pid=""
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}

# Stops the editor started last (its whole process group): a SIGTERM, five seconds to end, then
# a SIGKILL.
stop_editor() {
    [ -n "$editor_pid" ] || return 0
    kill -- "-$editor_pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$editor_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 -- "-$editor_pid" 2>/dev/null || true
    wait "$editor_pid" 2>/dev/null || true
    editor_pid=""
}

bench_cleanup() {
    stop_editor
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
