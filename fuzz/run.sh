#!/bin/bash
# Builds the fuzz targets with clang in their own build directory and runs
# each for a bounded time.
#
#   fuzz/run.sh [-t SECONDS] [-b BUILD_DIR] [fuzz_NAME ...]
#
# Without names, every fuzz_* target the build defines is run. A target's corpus lives in
# BUILD_DIR/corpus/NAME; fuzz/seed_NAME.sh, when present, is called as
# "seed_NAME.sh CORPUS_DIR BUILD_DIR" to add seeds first. Crash inputs are
# left in BUILD_DIR/artifacts. Exits non-zero when any target finds a fault.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
seconds=20
build=$top/build-fuzz
while getopts "t:b:" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        b) build=$OPTARG ;;
        *) echo "usage: $0 [-t SECONDS] [-b BUILD_DIR] [fuzz_NAME ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
    [ ${#targets[@]} -gt 0 ] || { echo "no fuzz_* targets in $build" >&2; exit 1; }
fi
ninja -C "$build" "${targets[@]}"

mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
    corpus=$build/corpus/$t
    mkdir -p "$corpus"
    if [ -x "$here/seed_$t.sh" ]; then "$here/seed_$t.sh" "$corpus" "$build"; fi
    echo "== $t: ${seconds}s, $(find "$corpus" -type f | wc -l) seeds"
    if ! "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
            -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 "$corpus" 2>"$build/$t.log"; then
        tail -40 "$build/$t.log" >&2
        echo "== $t: FAULT FOUND (log: $build/$t.log)" >&2
        status=1
    else
        grep -E 'stat::number_of_executed_units|Done ' "$build/$t.log" | tail -2
    fi
done
exit $status
