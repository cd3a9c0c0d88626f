#!/usr/bin/env bash
# Time from SIGTERM to the end of the process, for Velmor beside FeatherPad and Geany, under
# Xvfb, each with one large Python file open (made from this machine's standard library, ~50 MB
# by default). Each program starts alone on the display with a private home; once its window is
# shown and it is idle (no new picture for 2 s, under 10% of a CPU), it gets a SIGTERM and the
# bench watches /proc until the process is a zombie or gone: what a log-out or a shutdown waits
# for, the program's own shut-down and the kernel's freeing of its memory included. Rounds take
# the programs in turn. Prints the best and the median per program and Velmor's ratio to the
# fastest peer, against the goal: no slower than the fastest peer.
#
#   bench/exit_bench.sh [-n ROUNDS] [-s MB] [-e "velmor featherpad geany"] [-t]
#
# -s 0 opens a small module instead of a large file. -t prints Velmor's shut-down trace
# (VELMOR_STARTUP_TRACE=1) of its last round.
# Installs what is missing (xvfb, xdotool, featherpad, geany, python3-xlib) with apt-get. Not
# part of the test suite: its figures depend on the machine and its load.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
rounds=5
mb=50
editors="velmor featherpad geany"
trace=0
while getopts "n:s:e:t" opt; do
    case $opt in
    n) rounds=$OPTARG ;;
    s) mb=$OPTARG ;;
    e) editors=$OPTARG ;;
    t) trace=1 ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
    esac
done
velmor="$root/${VELMOR_BUILD_DIR:-build}/bin/velmor"
py=/usr/bin/python3
probe="$here/keystroke_probe.py"
open_timeout=900

# --- What the bench needs -------------------------------------------------------------------
# shellcheck source=bench/xvfb_bench.sh
source "$here/xvfb_bench.sh"
install_bench_needs

# --- Scratch folder, display, and cleaning up whatever happens ------------------------------
start_scratch exit

start_display 1600 1000 "$scratch"

# --- The file -------------------------------------------------------------------------------
file="$scratch/source.py"
if [ "$mb" = 0 ]; then
    printf '"""A small module."""\n\n\ndef greet(name):\n    return "Hello, %%s!" %% name\n' >"$file"
else
    make_python_file "$mb" "$file"
fi
echo "file: $(wc -l <"$file") lines, $(stat -c %s "$file") bytes" >&2

# --- One round of one program ---------------------------------------------------------------
main_window() { # the editor's largest visible window
    local best="" area=0 id
    for id in $(xdotool search --onlyvisible --pid "$editor_pid" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
        if ((WIDTH * HEIGHT > area)); then best=$id area=$((WIDTH * HEIGHT)); fi
    done
    echo "$best"
}

# Prints the milliseconds from SIGTERM to the end of the process, or "timeout".
time_exit() { # PID
    "$py" - "$1" <<'PY'
import os, signal, sys, time
pid = int(sys.argv[1])
def ended():
    try:
        with open(f"/proc/{pid}/stat") as f:
            # The state follows the command name, which may hold spaces and brackets.
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True
t0 = time.perf_counter()
os.kill(pid, signal.SIGTERM)
while not ended():
    if time.perf_counter() - t0 > 20:
        print("timeout")
        sys.exit(0)
    time.sleep(0.0002)
print(f"{(time.perf_counter() - t0) * 1000:.1f}")
PY
}

run_once() { # EDITOR LOG -> exit milliseconds
    local editor=$1 log=$2 home="$scratch/home"
    rm -rf "$home"
    prepare_home "$editor" "$home"
    local env=("${home_env[@]}")
    cp "$file" "$home/source.py"
    case $editor in
    # The news and the usage ping go to a closed port: no network.
    velmor) setsid env "${env[@]}" VELMOR_STARTUP_TRACE=1 VELMOR_ENDPOINT_BASE=http://127.0.0.1:9 \
        "$velmor" "$home/source.py" >"$log" 2>&1 & ;;
    featherpad) setsid env "${env[@]}" featherpad "$home/source.py" >"$log" 2>&1 & ;;
    geany) setsid env "${env[@]}" geany -i -c "$home/config/geany" "$home/source.py" >"$log" 2>&1 & ;;
    esac
    editor_pid=$!
    local window=""
    for _ in $(seq $((open_timeout * 4))); do
        window=$(main_window)
        [ -n "$window" ] && break
        kill -0 "$editor_pid" 2>/dev/null || break
        sleep 0.25
    done
    if [ -z "$window" ]; then
        echo "no window"
        stop_editor
        return
    fi
    "$py" "$probe" settle "$window" "$editor_pid" "$open_timeout" >/dev/null
    time_exit "$editor_pid"
    stop_editor
}

results="$scratch/results"
: >"$results"
set -- $editors
count=$#
for round in $(seq "$rounds"); do
    # Each round starts with another program, so that none always follows the same one.
    for i in $(seq 0 $((count - 1))); do
        idx=$(((round + i) % count + 1))
        editor=${!idx}
        ms=$(run_once "$editor" "$scratch/log-$editor")
        echo "round $round $editor: $ms ms (load $(cut -d' ' -f1 /proc/loadavg))" >&2
        echo "$editor $ms" >>"$results"
    done
done

# --- Report ---------------------------------------------------------------------------------
figures() { # EDITOR -> "best median count"
    awk -v e="$1" '$1 == e && $2 ~ /^[0-9.]+$/ {print $2}' "$results" | sort -n | awk '{v[NR]=$1} END {
        if (NR == 0) { print "- - 0"; exit }
        m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
        printf "%.1f %.1f %d\n", v[1], m, NR }'
}
echo
what="a ${mb} MB Python file"
[ "$mb" = 0 ] && what="a small module"
echo "SIGTERM to the end of the process (ms), $rounds rounds, $what open, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-11s %8s %8s %7s\n" program best median rounds
for editor in $editors; do
    read -r best median n <<<"$(figures "$editor")"
    printf "%-11s %8s %8s %7s\n" "$editor" "$best" "$median" "$n"
done
if [[ " $editors " == *" velmor "* ]]; then
    read -r _ ours _ <<<"$(figures velmor)"
    fastest="" fastest_name=""
    for editor in $editors; do
        [ "$editor" = velmor ] && continue
        read -r _ v _ <<<"$(figures "$editor")"
        [ "$v" = - ] && continue
        if [ -z "$fastest" ] || awk -v a="$v" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
            fastest=$v fastest_name=$editor
        fi
    done
    if [ -n "$fastest" ] && [ "$ours" != - ]; then
        awk -v o="$ours" -v f="$fastest" -v n="$fastest_name" 'BEGIN {
            printf "velmor / %s (median): %.2f; goal: no slower than the fastest peer: %s\n",
                n, o / f, (o <= f ? "met" : "MISSED") }'
    fi
    if ((trace)) && [ -f "$scratch/log-velmor" ]; then
        echo
        echo "Velmor's shut-down trace, last round:"
        grep "shut-down" "$scratch/log-velmor" || true
    fi
fi
