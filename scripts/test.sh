#!/usr/bin/env bash
# Installs what is missing, builds Velmor and runs every test. Exits non-zero on any failure.
#   scripts/test.sh                  every test: CTest (one process per test), then every test
#                                    program whole in a shuffled order, then the tests that only a
#                                    process bound by permission bits can run, without that
#                                    privilege when running as root
#   scripts/test.sh <ctest options>  CTest alone, e.g. scripts/test.sh -R NameSpaceCache
# VELMOR_TEST_SEED=<n> replays the shuffled order of an earlier run; VELMOR_JOBS=<n> caps the
# parallel builds and tests (all cores by default).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/install-deps.sh"
"$here/build.sh"
build_dir=${VELMOR_BUILD_DIR:-build}

# Tests never see the user's own settings: a private home for the whole run.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-tests-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/runtime" "$scratch/results"
chmod 700 "$scratch/runtime"
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen

jobs=${VELMOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" "$@"
if [ $# -gt 0 ]; then
    echo "CTest options given: the whole-program runs are left out."
    exit 0
fi

# CTest starts a process per test, which hides state that one test leaves to the next. Each
# program also runs whole, its tests shuffled, all programs at once to keep the run short.
results="$scratch/results"
seed=${VELMOR_TEST_SEED:-$((RANDOM % 99999 + 1))}
programs=()
for p in "$build_dir"/tests/test_*; do
    [ -f "$p" ] && [ -x "$p" ] && programs+=("$p")
done
echo
echo "Running ${#programs[@]} test programs whole, shuffled with seed $seed" \
    "(VELMOR_TEST_SEED=$seed scripts/test.sh repeats the order)"
pids=()
for p in "${programs[@]}"; do
    name=$(basename "$p")
    timeout 1200 "$p" --gtest_shuffle --gtest_random_seed="$seed" \
        --gtest_output="xml:$results/$name.xml" >"$results/$name.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!programs[@]}"; do
    name=$(basename "${programs[$i]}")
    if ! wait "${pids[$i]}"; then
        status=1
        echo "---- $name failed (seed $seed):"
        grep -E -A12 'Failure$' "$results/$name.log" || tail -n 40 "$results/$name.log"
    fi
done

# Reads the programs' XML reports. "counts" prints "<passed> <failed> <skipped>"; "privileged"
# prints "<program> <filter>" for each program with tests skipped because permission bits did not
# bind; "unrun" prints each of the given tests that did not run and pass.
report() {
    python3 - "$@" <<'EOF'
import glob, os, sys
import xml.etree.ElementTree as ET

MARK = "permission bits do not bind"
mode, folder = sys.argv[1], sys.argv[2]

def cases(path):
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.get("status") == "run":
            yield case.get("classname") + "." + case.get("name"), case

if mode == "counts":
    passed = failed = skipped = 0
    for path in glob.glob(os.path.join(folder, "*.xml")):
        for _, case in cases(path):
            if case.find("failure") is not None:
                failed += 1
            elif case.get("result") == "skipped":
                skipped += 1
            else:
                passed += 1
    print(passed, failed, skipped)
elif mode == "privileged":
    for path in sorted(glob.glob(os.path.join(folder, "test_*.xml"))):
        names = [n for n, c in cases(path) if c.get("result") == "skipped"
                 and MARK in (c.find("skipped").get("message") or "")]
        if names:
            print(os.path.basename(path)[:-4], ":".join(names))
elif mode == "unrun":
    done = {n for n, c in cases(sys.argv[3])
            if c.find("failure") is None and c.get("result") != "skipped"}
    for name in sys.argv[4].split(":"):
        if name not in done:
            print(name)
EOF
}

# Root writes read-only files and into read-only folders, so the tests of such refusals skip in
# the runs above. They run again in a child whose capabilities no longer override permission bits.
privileged=$(report privileged "$results")
if [ -n "$privileged" ]; then
    mkdir -p "$results/unprivileged"
    while read -r name filter; do
        echo "Running without the privilege to override permission bits: ${filter//:/ }"
        xml="$results/unprivileged/$name.xml"
        log="$results/unprivileged/$name.log"
        if ! setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search,-fowner -- \
            "$build_dir/tests/$name" --gtest_filter="$filter" --gtest_output="xml:$xml" \
            >"$log" 2>&1; then
            status=1
            echo "---- $name failed without the privilege:"
            cat "$log"
            continue
        fi
        unrun=$(report unrun "$results" "$xml" "$filter")
        if [ -n "$unrun" ]; then
            status=1
            echo "---- skipped or not run without the privilege either:" $unrun
            grep -A1 ': Skipped$' "$log" || true
        fi
    done <<<"$privileged"
fi

read -r passed failed skipped < <(report counts "$results")
if [ -d "$results/unprivileged" ]; then
    # Those tests skipped above: count them where they ran.
    read -r passed2 failed2 skipped2 < <(report counts "$results/unprivileged")
    passed=$((passed + passed2))
    failed=$((failed + failed2))
    skipped=$((skipped - passed2 - failed2))
fi
[ "$failed" -eq 0 ] || status=1
echo "Every test program whole, shuffled with seed $seed:"
echo "Whole: $passed passed, $failed failed, $skipped skipped"
exit "$status"
