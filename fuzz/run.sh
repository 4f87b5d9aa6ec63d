#!/bin/bash
# Builds the fuzz targets with clang in their own build directory and runs
# each for a bounded time, several at once.
#
#   fuzz/run.sh [-t SECONDS] [-n RUNS] [-j JOBS] [-b BUILD_DIR] [fuzz_NAME ...]
#
# Without names, every fuzz_* target the build defines is run. Each stops
# after SECONDS (default 20) or RUNS executions (default: no limit),
# whichever comes first; JOBS targets run at a time (default: one per CPU).
# A target's corpus lives in BUILD_DIR/corpus/NAME; fuzz/seed_NAME.sh, when
# present, is called as "seed_NAME.sh CORPUS_DIR BUILD_DIR" to add seeds
# first. Crash inputs are left in BUILD_DIR/artifacts, each target's output
# in BUILD_DIR/NAME.log. Exits non-zero when any target finds a fault.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
seconds=20
runs=-1
jobs=$(nproc)
build=$top/build-fuzz
while getopts "t:n:j:b:" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        n) runs=$OPTARG ;;
        j) jobs=$OPTARG ;;
        b) build=$OPTARG ;;
        *) echo "usage: $0 [-t SECONDS] [-n RUNS] [-j JOBS] [-b BUILD_DIR] [fuzz_NAME ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZEB_WERROR="${ZEB_WERROR:-OFF}" >/dev/null
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
    [ ${#targets[@]} -gt 0 ] || { echo "no fuzz_* targets in $build" >&2; exit 1; }
fi
ninja -C "$build" "${targets[@]}"

mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t"
    if [ -x "$here/seed_$t.sh" ]; then "$here/seed_$t.sh" "$build/corpus/$t" "$build"; fi
    rm -f "$build/$t.status"
done

run_one() {
    local t=$1 status=0
    "$build/$t" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 "$build/corpus/$t" \
        >"$build/$t.log" 2>&1 || status=$?
    echo "$status" >"$build/$t.status"
}

running=0
for t in "${targets[@]}"; do
    echo "== $t: ${seconds}s, $(find "$build/corpus/$t" -type f | wc -l) seeds"
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

status=0
for t in "${targets[@]}"; do
    if [ "$(cat "$build/$t.status")" != 0 ]; then
        tail -40 "$build/$t.log" >&2
        echo "== $t: FAULT FOUND (log: $build/$t.log)" >&2
        status=1
    else
        printf '== %s: %s runs in %ss\n' "$t" \
            "$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log")" \
            "$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$build/$t.log")"
    fi
done
exit $status
