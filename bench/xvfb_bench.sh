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
