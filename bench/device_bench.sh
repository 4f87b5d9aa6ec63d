#!/bin/bash
# Reading a whole diskette from a slow drive: dd of its tracks against
# zebimg convert and zeb's verify.
#
#   bench/device_bench.sh [BUILD_DIR] [RUNS]
#
# Needs root, loop devices, FUSE and tmux. A 1.44 MB DOS diskette is served
# by BUILD_DIR/fault_fs (default: build) with a delay of 20 ms on every
# request, as a slow drive answers, and a loop device (512-byte sectors,
# direct I/O) is put on its file. Each command runs RUNS times (default 3),
# taking turns; the median of each in seconds, its ratio to dd's, and the
# requests fault_fs served in its last run:
#   dd       dd if=LOOP of=/dev/null bs=9216 iflag=direct (one track a read)
#   convert  zebimg convert LOOP out.img, the whole command
#   verify   zeb's verify ("V 検査比較") in tmux, from Enter on "準備はＯＫ？"
#            to the "続けますか？" after the last track
# The goal is within 1.2x of dd.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-3}
delay_ms=20
for tool in zeb zebimg fault_fs; do
    [ -x "$build/$tool" ] || { echo "no $build/$tool (ninja -C $build $tool)" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "loop devices need root" >&2; exit 1; }
export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
for tool in mkfs.fat mcopy losetup fusermount3 tmux; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
socket=zebbench$$
fs_pid=
loop=
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
    if [ -n "$fs_pid" ]; then
        fusermount3 -u "$work/mnt" 2>/dev/null || fusermount3 -u -z "$work/mnt" 2>/dev/null || true
        kill "$fs_pid" 2>/dev/null || true
        wait "$fs_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

cd "$work"
mkfs.fat -C -F 12 -n BENCH disk.img 1440 >/dev/null
head -c 300000 /dev/urandom > data.bin
mcopy -i disk.img data.bin ::DATA.BIN
mcopy -i disk.img /etc/services ::SERVICES.TXT

mkdir mnt
"$build/fault_fs" --delay "$delay_ms" disk.img mnt >fault_fs.log 2>&1 &
fs_pid=$!
for _ in $(seq 100); do [ -e mnt/disk.img ] && break; sleep 0.05; done
[ -e mnt/disk.img ] || { echo "fault_fs did not mount:" >&2; cat fault_fs.log >&2; exit 1; }
loop=$(losetup -f --show --sector-size 512 --direct-io=on mnt/disk.img)
[ "$(cat "/sys/block/${loop#/dev/}/loop/dio")" = 1 ] || echo "note: $loop has no direct I/O" >&2

cp "$build/zeb" zeb
if [ -f "$build/ZEB.INI" ]; then cp "$build/ZEB.INI" ZEB.INI; fi

now() { date +%s.%N; }

run_dd() {
    local start; start=$(now)
    dd if="$loop" of=/dev/null bs=9216 iflag=direct status=none
    echo "$(now) - $start" | bc
}

run_convert() {
    rm -f out.img
    local start; start=$(now)
    "$build/zebimg" convert "$loop" out.img
    local took; took=$(echo "$(now) - $start" | bc)
    cmp -s out.img disk.img || { echo "zebimg convert gave other bytes" >&2; exit 1; }
    echo "$took"
}

screen() { tmux -L "$socket" capture-pane -p -t 0; }
# Polls the screen for a text; fails after 60 s.
wait_for() {
    local end=$((SECONDS + 60))
    until screen | grep -qF -- "$1"; do
        [ $SECONDS -lt $end ] || { echo "zeb never showed \"$1\":" >&2; screen >&2; exit 1; }
        sleep 0.01
    done
}

run_verify() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    tmux -u -f /dev/null -L "$socket" new-session -d -x 80 -y 26 -e LANG=C.UTF-8 \
        "cd '$work' && ./zeb --drive-a $loop; echo EXIT=\$?; sleep 60"
    wait_for "処理を選んでください。"
    tmux -L "$socket" send-keys -t 0 v
    wait_for "FLOPPY DISK ONE DRIVE COMPARE"
    tmux -L "$socket" send-keys -t 0 Enter
    wait_for "準備はＯＫ？"
    local start; start=$(now)
    tmux -L "$socket" send-keys -t 0 Enter
    wait_for "続けますか？"
    local took; took=$(echo "$(now) - $start" | bc)
    screen | grep -qF "Track 160(100%)" || { echo "the verify did not read every track:" >&2; screen >&2; exit 1; }
    tmux -L "$socket" send-keys -t 0 n
    wait_for "処理を選んでください。"
    tmux -L "$socket" send-keys -t 0 Escape
    wait_for "EXIT=0"
    tmux -L "$socket" kill-server 2>/dev/null || true
    echo "$took"
}

reads_served() { awk '$1 == "reads" { print $2 }' "$work/mnt/stats"; }
# Runs one command's timing and notes the requests fault_fs served for it.
timed() {  # name
    local before; before=$(reads_served)
    "run_$1" >> "$1.times"
    echo $(( $(reads_served) - before )) > "$1.requests"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > dd.times; : > convert.times; : > verify.times
for _ in $(seq "$runs"); do
    timed dd
    timed convert
    timed verify
done

dd_median=$(median < dd.times)
echo "1.44 MB diskette, ${delay_ms} ms a request, $runs runs each (median seconds, ratio to dd)"
for name in dd convert verify; do
    m=$(median < "$name.times")
    printf '  %-8s %7.3f s  %5.2fx  %4d requests  (runs: %s)\n' "$name" "$m" "$(echo "$m / $dd_median" | bc -l)" \
        "$(cat "$name.requests")" "$(paste -sd' ' "$name.times")"
done
echo "  goal: convert and verify within 1.20x of dd"
