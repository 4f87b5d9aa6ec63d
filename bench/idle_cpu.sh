#!/bin/sh
# CPU use of a full-screen program while it waits for a key.
#
#   bench/idle_cpu.sh [-s SECONDS] [-m MAX_PERCENT] COMMAND [ARGS...]
#
# Starts COMMAND in a detached 80 x 25 tmux session of its own (private
# server socket), lets it settle, then reads utime + stime from
# /proc/PID/stat over SECONDS (default 5) and prints the share of one CPU.
# With -m, exits 1 when the share is above MAX_PERCENT.
set -eu

seconds=5
max=""
while getopts "s:m:" opt; do
    case $opt in
    s) seconds=$OPTARG ;;
    m) max=$OPTARG ;;
    *) echo "usage: $0 [-s SECONDS] [-m MAX_PERCENT] COMMAND [ARGS...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-s SECONDS] [-m MAX_PERCENT] COMMAND [ARGS...]" >&2; exit 2; }
command -v tmux >/dev/null || { echo "$0: tmux is needed" >&2; exit 2; }

socket="zeb-idle-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; }
trap cleanup EXIT INT TERM

# exec: the pane's process is the program itself.
quoted=""
for arg in "$@"; do
    quoted="$quoted '$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")'"
done
tmux_ new-session -d -x 80 -y 25 -s bench "exec $quoted"
pid=$(tmux_ list-panes -t bench -F '#{pane_pid}')

# Settle: wait until something is on the screen (at most 5 s).
i=0
while [ $i -lt 50 ]; do
    if [ -n "$(tmux_ capture-pane -p -t bench | tr -d ' \n')" ]; then break; fi
    sleep 0.1
    i=$((i + 1))
done
sleep 0.5
[ -r "/proc/$pid/stat" ] || { echo "$0: the program ended before the measurement" >&2; exit 2; }

ticks() {
    # Fields 14 and 15 (utime, stime), counted after the ")" that ends the
    # command name, which may itself hold spaces.
    sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'
}
hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
[ -r "/proc/$pid/stat" ] || { echo "$0: the program ended during the measurement" >&2; exit 2; }
end_ticks=$(ticks)
end_ns=$(date +%s%N)

percent=$(awk -v t="$((end_ticks - start_ticks))" -v hz="$hz" -v ns="$((end_ns - start_ns))" \
    'BEGIN { printf "%.2f", 100 * (t / hz) / (ns / 1e9) }')
echo "idle CPU: $percent% of one CPU over ${seconds}s ($((end_ticks - start_ticks)) ticks at ${hz} Hz)"
if [ -n "$max" ]; then
    awk -v p="$percent" -v m="$max" 'BEGIN { exit !(p <= m) }' || { echo "above $max%" >&2; exit 1; }
fi
