#!/usr/bin/env bash
# Keystroke-to-screen time of Velmor beside FeatherPad and Geany, under Xvfb, on the same two
# Python files made from this machine's standard library: ~10 MB (~272,000 lines) and ~50 MB
# (~1,350,000 lines). Each editor opens the file alone on the display with a private home; once
# it is shown and idle, the caret goes to the end (Ctrl+End), then to the start (Ctrl+Home), and
# at each place "x" is typed N times; bench/keystroke_probe.py times each key to the first
# change on screen. Prints the median and 90th percentile per editor, size and place, and
# Velmor's ratio to the faster peer, against the goals: within 2x the faster peer at the median,
# and under 16 ms.
#
#   bench/keystroke_latency.sh [-n TRIALS] [-s "10 50"] [-e "velmor featherpad geany"] [-k DIR]
#   bench/keystroke_latency.sh --burst [-r ROUNDS] [-p PAUSE_S] [-s "10 50"] [-e "velmor featherpad"] [-k DIR]
#
# -k keeps a screenshot of each editor after each place in DIR, to check what was measured, and
# after a burst its output: for Velmor, its start-up trace with every main-thread event over
# 12 ms (VELMOR_STARTUP_TRACE=1 is set for it).
#
# --burst types as a programmer does instead: at the end of the file, ROUNDS (default 8) times a
# fresh line, a pause of PAUSE_S seconds (default 4: past Velmor's idle delay, so that the
# outline is parsed again and the structure window follows it), then 20 keys at a fast typist's
# pace. Velmor runs with its structure window shown and its editor middleware on, as a user has
# them. Prints per editor and size the median, 99th percentile and worst key-to-screen time, the
# longest stall of the main thread (the longest time it wanted the CPU without a break) and the
# time from Ctrl+End (pressed at the start of the file) to the screen, with Velmor's ratio to
# FeatherPad against the goals: the 99th percentile within 2x FeatherPad's, no stall over 16 ms
# at 50 MB, and Ctrl+End under 16 ms.
# Installs what is missing (xvfb, xdotool, featherpad, geany, python3-xlib) with apt-get. Not
# part of the test suite: it takes several minutes and its figures depend on the machine.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
trials=15
sizes="10 50"
editors="velmor featherpad geany"
shots=""
burst=0
rounds=8
pause=4
args=()
for a in "$@"; do
    if [ "$a" = --burst ]; then burst=1; else args+=("$a"); fi
done
set -- ${args[@]+"${args[@]}"}
((burst)) && editors="velmor featherpad"
while getopts "n:s:e:k:r:p:" opt; do
    case $opt in
    n) trials=$OPTARG ;;
    s) sizes=$OPTARG ;;
    e) editors=$OPTARG ;;
    k) shots=$(realpath -m "$OPTARG") && mkdir -p "$shots" ;;
    r) rounds=$OPTARG ;;
    p) pause=$OPTARG ;;
    *) sed -n '2,28p' "$0" >&2; exit 2 ;;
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
start_scratch keys

start_display 1600 1000 "$scratch"

# --- The files ------------------------------------------------------------------------------
for mb in $sizes; do
    make_python_file "$mb" "$scratch/stdlib_${mb}mb.py"
    echo "file ${mb} MB: $(wc -l <"$scratch/stdlib_${mb}mb.py") lines, $(stat -c %s "$scratch/stdlib_${mb}mb.py") bytes" >&2
done

# --- One editor on one file -----------------------------------------------------------------
start_editor() { # EDITOR FILE HOME
    local editor=$1 file=$2 home=$3
    prepare_home "$editor" "$home"
    local env=("${home_env[@]}")
    [ -n "$shots" ] && env+=(VELMOR_STARTUP_TRACE=1)
    case $editor in
    velmor) setsid env "${env[@]}" "$velmor" "$file" >"$home/log" 2>&1 & ;;
    featherpad) setsid env "${env[@]}" featherpad "$file" >"$home/log" 2>&1 & ;;
    geany) setsid env "${env[@]}" geany -i -c "$home/config/geany" "$file" >"$home/log" 2>&1 & ;;
    esac
    editor_pid=$!
}

main_window() { # the editor's largest visible window
    local best="" area=0 id w h
    for id in $(xdotool search --onlyvisible --pid "$editor_pid" 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
        w=$WIDTH h=$HEIGHT
        if ((w * h > area)); then best=$id area=$((w * h)); fi
    done
    echo "$best"
}

stats() { # values on stdin -> "median p90 count"
    sort -n | awk '{v[NR]=$1} END {
        if (NR == 0) { print "- - 0"; exit }
        m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
        i = int(0.9 * NR + 0.999); if (i < 1) i = 1; if (i > NR) i = NR
        printf "%.1f %.1f %d\n", m, v[i], NR }'
}

burst_stats() { # values on stdin -> "median p99 max count"
    sort -n | awk '{v[NR]=$1} END {
        if (NR == 0) { print "- - - 0"; exit }
        m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
        i = int(0.99 * NR + 0.999); if (i < 1) i = 1; if (i > NR) i = NR
        printf "%.1f %.1f %.1f %d\n", m, v[i], v[NR], NR }'
}

results="$scratch/results"
: >"$results"
for mb in $sizes; do
    for editor in $editors; do
        file="$scratch/stdlib_${mb}mb.py"
        home="$scratch/home-$editor-$mb"
        cp "$scratch/stdlib_${mb}mb.py" "$scratch/open_${editor}_${mb}mb.py"
        file="$scratch/open_${editor}_${mb}mb.py"
        echo "== $editor, ${mb} MB" >&2
        start=$(date +%s.%N)
        start_editor "$editor" "$file" "$home"
        window=""
        for _ in $(seq $((open_timeout * 4))); do
            window=$(main_window)
            [ -n "$window" ] && break
            kill -0 "$editor_pid" 2>/dev/null || break
            sleep 0.25
        done
        if [ -z "$window" ]; then
            echo "   no window; log:" >&2
            tail -5 "$home/log" >&2 || true
            stop_editor
            continue
        fi
        xdotool windowmove "$window" 0 0 windowsize "$window" 1400 900 windowfocus --sync "$window" || true
        waited=$("$py" "$probe" settle "$window" "$editor_pid" "$open_timeout")
        # Without a window manager the window has the keyboard but maybe not its text area: a
        # click there gives it, then the pointer goes out of the way of hover effects.
        xdotool mousemove --window "$window" 700 270 click 1 mousemove 1599 999 || true
        echo "   shown and idle after $(echo "$(date +%s.%N) - $start" | bc | cut -c1-6) s (settle: $waited)" >&2
        if ((burst)); then
            # Velmor's default arrangement of a fresh home shows the structure window beside the
            # text, and its editor middleware is always on.
            # Ctrl+End from the start of the file, timed to the screen; the bursts then type there.
            xdotool windowfocus --sync "$window" || true
            jump=$("$py" "$probe" jump "$window" "$editor_pid" 2>>"$home/probe.log" | sed -n 's/^jump //p')
            echo "   Ctrl+End: ${jump:--} ms to the screen" >&2
            [ -n "$shots" ] && command -v import >/dev/null && import -window root "$shots/$editor-${mb}mb-before.png" || true
            out=$("$py" "$probe" burst "$window" "$editor_pid" "$rounds" 20 "$pause" 2>>"$home/probe.log" || true)
            read -r median p99 worst n <<<"$(sed -n 's/^key \([0-9.]*\)$/\1/p' <<<"$out" | burst_stats)"
            read -r stall stall_cpu <<<"$(sed -n 's/^stall //p' <<<"$out")"
            timeouts=$(grep -c "key timeout" <<<"$out" || true)
            echo "$editor $mb $median $p99 $worst $n $timeouts ${stall:--} ${stall_cpu:--} ${jump:--}" >>"$results"
            echo "   burst: median $median ms, p99 $p99 ms, worst $worst ms ($n keys, $timeouts timed out), longest stall ${stall:--} ms (${stall_cpu:--} ms on the CPU)" >&2
            if [ -n "$shots" ]; then
                command -v import >/dev/null && import -window root "$shots/$editor-${mb}mb-burst.png" || true
                cp "$home/probe.log" "$shots/$editor-${mb}mb.probe.log" 2>/dev/null || true
                cp "$home/log" "$shots/$editor-${mb}mb.log" 2>/dev/null || true
            fi
            stop_editor
            continue
        fi
        for place in end start; do
            key=ctrl+End
            [ $place = start ] && key=ctrl+Home
            xdotool windowfocus --sync "$window" key --clearmodifiers "$key" || true
            "$py" "$probe" settle "$window" "$editor_pid" 120 >/dev/null
            values=$("$py" "$probe" measure "$window" "$editor_pid" "$trials" 2>>"$home/probe.log" || true)
            read -r median p90 n <<<"$(grep -v timeout <<<"$values" | stats)"
            timeouts=$(grep -c timeout <<<"$values" || true)
            echo "$editor $mb $place $median $p90 $n $timeouts" >>"$results"
            if [ -n "$shots" ]; then
                command -v import >/dev/null && import -window root "$shots/$editor-${mb}mb-$place.png" || true
                cp "$home/probe.log" "$shots/$editor-${mb}mb.probe.log" 2>/dev/null || true
            fi
            echo "   $place: median $median ms, p90 $p90 ms ($n keys, $timeouts timed out)" >&2
        done
        stop_editor
    done
done

# --- Report ---------------------------------------------------------------------------------
if ((burst)); then
    echo
    echo "Typing bursts at the end of the file: $rounds rounds of 20 keys after a ${pause} s pause (ms)"
    printf "%-6s %-11s %8s %8s %8s %14s %9s %6s   %s\n" size editor median p99 worst "stall (cpu)" Ctrl+End keys goals
    for mb in $sizes; do
        fp=$(awk -v m="$mb" '$1=="featherpad" && $2==m {print $4}' "$results")
        for editor in $editors; do
            line=$(awk -v e="$editor" -v m="$mb" '$1==e && $2==m' "$results")
            [ -n "$line" ] || continue
            read -r _ _ median p99 worst n timeouts stall stall_cpu jump <<<"$line"
            goals=""
            if [ "$editor" = velmor ]; then
                if [[ "$fp" =~ ^[0-9.]+$ && "$p99" =~ ^[0-9.]+$ ]]; then
                    goals=$(awk -v v="$p99" -v p="$fp" 'BEGIN { printf "p99 %.2fx FeatherPad: %s", v / p, (v <= 2 * p ? "met" : "MISSED") }')
                fi
                if [ "$mb" = 50 ] && [[ "$stall" =~ ^[0-9.]+$ ]]; then
                    goals+=$(awk -v s="$stall" -v c="$stall_cpu" 'BEGIN { printf "; stall <= 16 ms: %s (on the CPU: %s)", (s <= 16 ? "met" : "MISSED"), (c <= 16 ? "met" : "MISSED") }')
                fi
            fi
            if [ "$editor" = velmor ] && [[ "$jump" =~ ^[0-9.]+$ ]]; then
                goals+=$(awk -v j="$jump" 'BEGIN { printf "; Ctrl+End < 16 ms: %s", (j < 16 ? "met" : "MISSED") }')
            fi
            printf "%-6s %-11s %8s %8s %8s %14s %9s %6s   %s\n" "${mb}MB" "$editor" "$median" "$p99" "$worst" "$stall ($stall_cpu)" "$jump" "$n/$timeouts" "$goals"
        done
    done
    echo "(keys: timed/timed out; stall: the longest time the main thread wanted the CPU without a break,"
    echo " and in brackets the part of it the thread ran; the rest it waited for a CPU of the loaded machine)"
    exit 0
fi
echo
echo "Keystroke to screen (ms), $trials keys per place; goal: Velmor within 2x the faster peer at the median and under 16 ms"
printf "%-6s %-6s %-11s %-11s %-11s %-22s %s\n" size place velmor featherpad geany "velmor/faster peer" goal
for mb in $sizes; do
    for place in end start; do
        declare -A med=() p9=()
        for editor in velmor featherpad geany; do
            line=$(awk -v e=$editor -v m=$mb -v p=$place '$1==e && $2==m && $3==p' "$results")
            # A place where fewer than half the keys were timed has no figure.
            med[$editor]=$(awk -v t="$trials" '$6 * 2 >= t {print $4}' <<<"$line")
            p9[$editor]=$(awk -v t="$trials" '$6 * 2 >= t {print $5}' <<<"$line")
        done
        cell() { [ -n "${med[$1]}" ] && [ "${med[$1]}" != - ] && echo "${med[$1]}/${p9[$1]}" || echo "n/a"; }
        peer=$(printf "%s\n%s\n" "${med[featherpad]:-}" "${med[geany]:-}" | grep -E '^[0-9.]+$' | sort -n | head -n1 || true)
        ratio="n/a" verdict="n/a"
        if [ -n "$peer" ] && [[ "${med[velmor]:-}" =~ ^[0-9.]+$ ]]; then
            ratio=$(awk -v v="${med[velmor]}" -v p="$peer" 'BEGIN { printf "%.2fx", (p > 0 ? v / p : 0) }')
            verdict=$(awk -v v="${med[velmor]}" -v p="$peer" 'BEGIN {
                print ((v <= 2 * p ? "2x: met" : "2x: MISSED") ", " (v < 16 ? "16ms: met" : "16ms: MISSED")) }')
        fi
        printf "%-6s %-6s %-11s %-11s %-11s %-22s %s\n" "${mb}MB" "$place" "$(cell velmor)" \
            "$(cell featherpad)" "$(cell geany)" "$ratio (peer $peer)" "$verdict"
        unset med p9
    done
done
echo "(cells: median/p90)"
