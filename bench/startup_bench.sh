#!/usr/bin/env bash
# Start-up time of Velmor beside FeatherPad and Geany, under Xvfb: each program is started as a
# whole process with one small Python file and fresh settings (a private, empty home and XDG
# folders for every start), and bench/startup_probe.py times it from the moment before the
# process starts to
#   map      its main window is mapped,
#   paint    the window first shows something drawn,
#   settled  the window last showed something new (before two quiet seconds),
#   cpu      the processor time the process had used by then,
#   exit     the time from a SIGTERM, sent once settled, to the end of the process,
# in rounds that take the three programs in turn. Prints the median of each figure per program
# side by side, and Velmor's ratio to the faster peer against the goals: at most 0.8 times the
# faster of the two on the settled figure (the window complete, file shown), and an exit no
# slower than the fastest peer's. Velmor starts with its first run answered, shows its start page,
# and finds its web endpoints unreachable.
#
#   bench/startup_bench.sh [-n ROUNDS] [-e "velmor featherpad geany"] [-t]
#
# -t also prints Velmor's own start-up trace (VELMOR_STARTUP_TRACE=1) of its median run.
# Installs what is missing (xvfb, xdotool, featherpad, geany, python3-xlib) with apt-get. Not
# part of the test suite: its figures depend on the machine and its load.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
rounds=9
editors="velmor featherpad geany"
trace=0
while getopts "n:e:t" opt; do
    case $opt in
    n) rounds=$OPTARG ;;
    e) editors=$OPTARG ;;
    t) trace=1 ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
    esac
done
velmor="$root/${VELMOR_BUILD_DIR:-build}/bin/velmor"
py=/usr/bin/python3
probe="$here/startup_probe.py"

# --- What the bench needs -------------------------------------------------------------------
# shellcheck source=bench/xvfb_bench.sh
source "$here/xvfb_bench.sh"
install_bench_needs

# --- Scratch folder, display, and cleaning up whatever happens ------------------------------
start_scratch startup

start_display 1280 800 "$scratch"

# --- The file: a small module ---------------------------------------------------------------
cat >"$scratch/hello.py" <<'PY'
"""A small module to open."""
import sys


def greet(name):
    return "Hello, %s!" % name


class Counter:
    def __init__(self):
        self.count = 0

    def step(self):
        self.count += 1
        return self.count


if __name__ == "__main__":
    print(greet(sys.argv[1] if len(sys.argv) > 1 else "world"))
PY

# --- One start ------------------------------------------------------------------------------
# Prints the probe's line; the editor runs in a fresh home until stop_editor.
run_once() { # EDITOR LOG
    local editor=$1 log=$2 home="$scratch/home"
    rm -rf "$home"
    prepare_home "$editor" "$home"
    local env=("${home_env[@]}")
    cp "$scratch/hello.py" "$home/hello.py"
    local cmd
    case $editor in
    # The news and the usage ping go to a closed port: no network.
    velmor) cmd=(env "${env[@]}" VELMOR_STARTUP_TRACE=1 VELMOR_ENDPOINT_BASE=http://127.0.0.1:9
        sh -c 'exec "$0" "$@" 2>"'"$log"'"'
        "$velmor" "$home/hello.py") ;;
    featherpad) cmd=(env "${env[@]}" featherpad "$home/hello.py") ;;
    geany) cmd=(env "${env[@]}" geany -i -c "$home/config/geany" "$home/hello.py") ;;
    esac
    local line
    line=$("$py" "$probe" 60 "${cmd[@]}")
    editor_pid=$(sed -n 's/.*pid=\([0-9]*\).*/\1/p' <<<"$line")
    stop_editor
    echo "$line"
}

median() { # values on stdin -> median, "-" when none
    sort -n | awk '{v[NR]=$1} END {
        if (NR == 0) { print "-"; exit }
        m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
        printf "%.0f\n", m }'
}

results="$scratch/results"
: >"$results"
# A first start of each, not counted: it brings the programs' files into the page cache.
for editor in $editors; do
    run_once "$editor" "$scratch/warm.log" >/dev/null
done
set -- $editors
count=$#
for round in $(seq "$rounds"); do
    # Each round starts with another program, so that none always follows the same one.
    order=()
    for i in $(seq 0 $((count - 1))); do
        idx=$(((round + i) % count + 1))
        order+=("${!idx}")
    done
    for editor in "${order[@]}"; do
        line=$(run_once "$editor" "$scratch/trace-$round.log")
        echo "round $round $editor: $line" >&2
        echo "$editor $round $line" >>"$results"
    done
done

figure() { # EDITOR NAME -> median of that figure over the rounds that reached it
    grep "^$1 " "$results" | sed -n "s/.* $2=\([0-9.]*\) .*/\1/p" | median
}
figure1() { # the same with a decimal
    grep "^$1 " "$results" | sed -n "s/.* $2=\([0-9.]*\) .*/\1/p" | sort -n | awk '{v[NR]=$1} END {
        if (NR == 0) { print "-"; exit }
        printf "%.1f\n", (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2 }'
}

echo
printf "%-11s %9s %9s %9s %9s %9s   (median ms of %d starts, one small .py file, fresh settings)\n" \
    program map paint settled cpu exit "$rounds"
for editor in $editors; do
    printf "%-11s %9s %9s %9s %9s %9s\n" "$editor" "$(figure "$editor" map)" \
        "$(figure "$editor" paint)" "$(figure "$editor" settled)" "$(figure "$editor" cpu)" \
        "$(figure1 "$editor" exit)"
done

if [[ " $editors " == *" velmor "* ]]; then
    best="" best_name=""
    for editor in $editors; do
        [ "$editor" = velmor ] && continue
        v=$(figure "$editor" settled)
        [ "$v" = - ] && continue
        if [ -z "$best" ] || ((v < best)); then best=$v best_name=$editor; fi
    done
    ours=$(figure velmor settled)
    if [ -n "$best" ] && [ "$ours" != - ]; then
        for what in map paint settled cpu; do
            o=$(figure velmor $what) p=$(figure "$best_name" $what)
            [ "$o" = - ] || [ "$p" = - ] && continue
            printf "velmor / %s (%s): %s\n" "$best_name" "$what" "$(echo "scale=2; $o / $p" | bc)"
        done
        ratio=$(echo "scale=2; $ours / $best" | bc)
        verdict=met
        (($(echo "$ratio > 0.8" | bc))) && verdict="NOT met"
        echo "goal: settled at most 0.80 x the faster peer ($best_name): ${ratio} -> $verdict"
    fi
    fastest="" fastest_name=""
    for editor in $editors; do
        [ "$editor" = velmor ] && continue
        v=$(figure1 "$editor" exit)
        [ "$v" = - ] && continue
        if [ -z "$fastest" ] || (($(echo "$v < $fastest" | bc))); then fastest=$v fastest_name=$editor; fi
    done
    ours=$(figure1 velmor exit)
    if [ -n "$fastest" ] && [ "$ours" != - ]; then
        verdict=met
        (($(echo "$ours > $fastest" | bc))) && verdict="NOT met"
        echo "goal: SIGTERM to exit no slower than the fastest peer ($fastest_name, $fastest ms): velmor $ours ms -> $verdict"
    fi
    if ((trace)); then
        # The round whose settled figure is Velmor's median.
        med=$(figure velmor settled)
        r=$(grep "^velmor " "$results" | awk -v m="$med" '{split($5, s, "="); d = s[2] - m;
            if (d < 0) d = -d; print d, $2}' | sort -n | head -n1 | cut -d' ' -f2)
        echo
        echo "Velmor's own trace of round $r:"
        grep "velmor startup" "$scratch/trace-$r.log" || true
    fi
fi
