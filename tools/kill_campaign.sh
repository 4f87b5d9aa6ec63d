#!/usr/bin/env bash
# Kills our programs in the middle of their saves and checks that, after the
# next start of any of them, no file of ours is left and no target is torn
# (it holds its old bytes or a complete new file).
#
#   tools/kill_campaign.sh [KILLS]      (default 100)
#
# Four scenarios: "R FD→ﾌｧｲﾙ" in zeb over an existing image, zebcfg's write
# of ZEB.INI, `zebimg convert` over an existing output, and a drive save in
# zeb after a format. Each is timed once to its end; the kills then come at a
# random moment of that time, or aimed: while a temporary of ours has a name,
# or just after the target changed. SIGKILL or SIGTERM at random. Where
# bindfs runs, half of the kills are on a bindfs mount, which makes no
# unnamed (O_TMPFILE) files, so temporaries have names from the start.
#
# KILLS_SEED=N repeats the choices of a run; KILLS_BUILD=DIR builds there;
# KILLS_VERBOSE=1 prints a line for each kill.
# Exits 1 when a file of ours was left or a target torn, 2 when the campaign
# itself could not run.
set -u -o pipefail

KILLS=${1:-100}
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${KILLS_BUILD:-$ROOT/build-kills}
SEED=${KILLS_SEED:-$((($$ + SECONDS + ${EPOCHREALTIME#*.}) % 32768))}
RANDOM=$SEED

die() {
    echo "kill_campaign: $*" >&2
    exit 2
}
[[ $KILLS =~ ^[0-9]+$ && $KILLS -gt 0 ]] || die "KILLS must be a positive number"
for tool in tmux mkfs.fat mcopy cmake ninja; do
    command -v "$tool" >/dev/null || die "$tool is needed"
done

echo "building in $BUILD"
if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
    ! ninja -C "$BUILD" zeb zebcfg zebimg place_default_settings >/dev/null; then
    die "the build failed"
fi

SCRATCH=$(mktemp -d /tmp/kill_campaign.XXXXXX) || die "no scratch directory"
SOCKET=kills$$
MOUNTED=""
BG=""  # a zebimg of ours running in the background
MAIN=$BASHPID
cleanup() {
    # A forked child (our zebimg before its exec) has these traps too.
    [[ $BASHPID == "$MAIN" ]] || return
    tmux -L "$SOCKET" kill-server 2>/dev/null
    if [[ -n $BG ]]; then
        kill -KILL "$BG" 2>/dev/null
        wait "$BG" 2>/dev/null
    fi
    if [[ -n $MOUNTED ]]; then
        fusermount3 -u "$MOUNTED" 2>/dev/null || fusermount3 -uz "$MOUNTED" 2>/dev/null
    fi
    rm -rf "$SCRATCH"
}
trap cleanup EXIT
on_signal() {
    [[ $BASHPID == "$MAIN" ]] || exit 143
    exit 130
}
trap on_signal INT TERM HUP

MENU="処理を選んでください。"
CFG_MENU="設定をする項目を選んでください。"
READY="準備はＯＫ？"
OVERWRITE="上書しますか？"
CONTINUE="続けますか？"
CHECKER=$BUILD/zebimg  # reads targets back; its journal is the build's, not ours

# ---- tmux: one session at a time, named "run", on a socket of our own ----
tm() { tmux -u -L "$SOCKET" -f /dev/null "$@"; }

# start_pane DIR COMMAND: the pane's shell runs COMMAND in DIR, then prints
# its exit code and waits, so the screen stays to be read.
start_pane() {
    tm kill-session -t run 2>/dev/null
    tm new-session -d -s run -x 80 -y 25 -e LANG=C.UTF-8 \
        "cd $(printf %q "$1") && $2; echo EXIT=\$?; sleep 600" || die "tmux did not start"
    PANE=$(tm display -p -t run '#{pane_pid}')
    CHILD=""
}
end_pane() { tm kill-session -t run 2>/dev/null; }

# wait_text TEXT [SECONDS]: polls the screen until it shows TEXT.
wait_text() {
    local end=$((${EPOCHREALTIME/./} + ${2:-15} * 1000000))
    while ((${EPOCHREALTIME/./} < end)); do
        SCREEN=$(tm capture-pane -p -t run 2>/dev/null)
        [[ $SCREEN == *"$1"* ]] && return 0
        sleep 0.02
    done
    return 1
}

# steps TEXT KEYS [TEXT KEYS]...: sends KEYS once TEXT shows ("" sends none).
steps() {
    while (($# >= 2)); do
        wait_text "$1" || return 1
        # shellcheck disable=SC2086 # KEYS are several send-keys words
        [[ -n $2 ]] && tm send-keys -t run $2
        shift 2
    done
}

# The program the pane's shell runs: its one child.
pane_child() {
    local c=""
    read -r c _ 2>/dev/null <"/proc/$PANE/task/$PANE/children"
    echo "$c"
}

# exit_code: the code the pane printed, or "" if none within 15 s.
exit_code() {
    if wait_text "EXIT=" 15 && [[ $SCREEN =~ EXIT=([0-9]+) ]]; then
        echo "${BASH_REMATCH[1]}"
    fi
}

# ---- the moment of a kill ----
now() { NOW=${EPOCHREALTIME/./}; }

# Is a temporary of ours there by name, in any of the directories?
named_temporary() {
    local d
    for d; do
        compgen -G "$d/ZEBSAV*.\$\$\$" >/dev/null && return 0
        compgen -G "$d/ZEBINI.\$\$\$" >/dev/null && return 0
        compgen -G "$d/.*.zeb-*" >/dev/null && return 0
    done
    return 1
}

# The old target is held open on OLD_FD: a rename over it shows at once, by
# builtins alone.
hold_target() { exec {OLD_FD}<"$TARGET"; }
release_target() { exec {OLD_FD}<&-; }
target_changed() { ! [[ /dev/fd/$OLD_FD -ef $TARGET ]]; }

# victim_alive: the process we mean to kill is still the one we started
# (the pane's child, or our background zebimg, which stays ours until waited).
victim_alive() {
    local c=""
    if [[ -n $BG ]]; then
        # Not before its exec: until then it is a copy of this shell.
        local end=$((${EPOCHREALTIME/./} + 2000000))
        until [[ /proc/$BG/exe -ef $BG_EXE ]]; do
            read -r _ _ c _ 2>/dev/null <"/proc/$BG/stat" || return 1
            [[ $c != Z ]] && ((${EPOCHREALTIME/./} < end)) || return 1
        done
        return 0
    fi
    read -r c _ 2>/dev/null <"/proc/$PANE/task/$PANE/children"
    [[ -n $CHILD && $c == "$CHILD" ]]
}

# strike MODE SIGNAL DURATION_US DIR...: waits for the
# moment MODE names, counted from T0, then sends SIGNAL. Sets AIMED_SEEN
# when an aimed moment was seen before the time ran out, SENT when sent.
strike() {
    local mode=$1 signal=$2 duration=$3
    shift 3
    local limit=$((T0 + 4 * duration + 2000000)) pid=${BG:-$CHILD}
    AIMED_SEEN=0
    SENT=0
    case $mode in
    random)
        local delay=$((((RANDOM << 15) | RANDOM) % (duration + 1))) rest s
        now
        rest=$((T0 + delay - NOW))
        # sleep itself takes a millisecond or two: the last 50 ms busy.
        if ((rest > 50000)); then
            printf -v s '%d.%06d' $(((rest - 50000) / 1000000)) $(((rest - 50000) % 1000000))
            sleep "$s"
        fi
        while ((${EPOCHREALTIME/./} < T0 + delay)); do :; done
        DELAY_MS=$((delay / 1000))
        ;;
    named)
        # A busy loop of builtins: a named temporary may live only microseconds.
        while ((${EPOCHREALTIME/./} < limit)); do
            if named_temporary "$@"; then
                AIMED_SEEN=1
                break
            fi
        done
        ;;
    changed)
        while ((${EPOCHREALTIME/./} < limit)); do
            if target_changed; then
                AIMED_SEEN=1
                break
            fi
        done
        ;;
    esac
    victim_alive && kill -s "$signal" "$pid" 2>/dev/null && SENT=1
}

# ---- counts, by scenario and place ----
# shellcheck disable=SC2034 # reached through namerefs
declare -A C_KILLS C_KILL C_TERM C_AIMED C_AIMHIT C_BEFORE C_MISSED C_LEFT C_TORN
FAILURES=0
count() { # COUNTER KEY
    local -n counter=$1
    counter[$2]=$((${counter[$2]:-0} + 1))
}

# ---- the user's files ----
make_images() {
    mkfs.fat -C "$SCRATCH/src.img" 1440 >/dev/null || die "mkfs.fat failed"
    # Random bytes do not compress: the save takes measurable time.
    head -c 300000 /dev/urandom >"$SCRATCH/DATA.BIN"
    head -c 150000 /dev/urandom >"$SCRATCH/MORE.BIN"
    printf 'a note\r\n' >"$SCRATCH/NOTE.TXT"
    mcopy -i "$SCRATCH/src.img" "$SCRATCH/DATA.BIN" "$SCRATCH/MORE.BIN" "$SCRATCH/NOTE.TXT" :: || die "mcopy failed"
    rm -f "$SCRATCH/DATA.BIN" "$SCRATCH/MORE.BIN" "$SCRATCH/NOTE.TXT"
    head -c 100 /dev/zero | tr '\0' '\021' >"$SCRATCH/old.bin"  # an old target, not an image
    cp "$BUILD/ZEB.INI" "$SCRATCH/ini.old"
}

BIN_FILES=(ZEB.INI zeb zebcfg zebimg)
WORK_FILES=(OUT.IMG disk.img out.d88 out.imd out.zeb src.img)

# setup_place ROOT: the programs in ROOT/bin (journal and ZEB.INI beside
# them), the user's files in ROOT/work.
setup_place() {
    mkdir -p "$1/bin" "$1/work" || die "cannot make $1"
    cp "$BUILD/zeb" "$BUILD/zebcfg" "$BUILD/zebimg" "$SCRATCH/ini.old" "$1/bin/" || die "cannot copy the programs"
    mv "$1/bin/ini.old" "$1/bin/ZEB.INI"
    cp "$SCRATCH/src.img" "$1/work/src.img"
    cp "$SCRATCH/src.img" "$1/work/disk.img"
    local f
    for f in OUT.IMG out.d88 out.imd out.zeb; do cp "$SCRATCH/old.bin" "$1/work/$f"; done
}

names_in() { # DIR: its names, sorted, dot files too
    (
        shopt -s dotglob nullglob
        cd "$1" && printf '%s\n' * | sort | tr '\n' ' '
    )
}

# unexpected DIR EXPECTED...: the names in DIR not expected, and those missing.
unexpected() {
    local dir=$1 name
    shift
    local -A want=()
    for name; do want[$name]=1; done
    EXTRA=""
    MISSING=""
    for name in $(names_in "$dir"); do
        if [[ -n ${want[$name]:-} ]]; then unset "want[$name]"; else EXTRA+="$name "; fi
    done
    MISSING="${!want[*]}"
}

# next_start N BIN WORK: one start of a program, in turn zeb, zebcfg, zebimg;
# each removes at its start what the journal beside it names.
next_start() {
    local bin=$2 work=$3
    case $(($1 % 3)) in
    0)
        start_pane "$work" "$(printf %q "$bin/zeb")"
        steps "$MENU" Escape && wait_text "EXIT=" || echo "  note: zeb's next start did not end as expected"
        ;;
    1)
        start_pane "$bin" "$(printf %q "$bin/zebcfg")"
        steps "$CFG_MENU" Escape "Write config" n && wait_text "EXIT=" ||
            echo "  note: zebcfg's next start did not end as expected"
        ;;
    2) "$bin/zebimg" info "$work/src.img" >/dev/null 2>&1 ;;
    esac
    end_pane
}

# ---- the four scenarios: prepare, then drive the program to its save ----
# Each sets TARGET, OLD (the file of its old bytes), WATCH (the directories
# its temporaries go to) and, once the last key is sent, T0; a program in
# tmux sets CHILD, zebimg sets BG.

prepare_to_file() { # BIN WORK
    TARGET=$2/OUT.IMG OLD=$SCRATCH/old.bin WATCH="$2"
    cp "$OLD" "$TARGET"
    start_pane "$2" "$(printf '%q --mount C=%q --drive-a src.img' "$1/zeb" "$2")"
    steps "$MENU" r "FLOPPY DISK TO FILE" Enter "$READY" Enter "Path   [" "O U T . I M G Enter" \
        "Comment[" Enter "$OVERWRITE" "" || return 1
    CHILD=$(pane_child)
    hold_target
    now
    T0=$NOW
    tm send-keys -t run y
}
finish_to_file() { wait_text "$CONTINUE" 60 && now && steps "$CONTINUE" n "$MENU" Escape; }
whole_to_file() { "$CHECKER" compare "$2/src.img" "$TARGET" >/dev/null 2>&1; }

prepare_config() {
    TARGET=$1/ZEB.INI OLD=$SCRATCH/ini.old WATCH="$1"
    cp "$OLD" "$TARGET"
    start_pane "$1" "$(printf %q "$1/zebcfg")"
    steps "$CFG_MENU" c "FLOPPY DISK ONE DRIVE COPY" "Down Right Enter" "SET END?" y "O その他" Escape \
        "Write config" "" || return 1
    CHILD=$(pane_child)
    hold_target
    now
    T0=$NOW
    tm send-keys -t run y
}
# Timed to the end of the process: the screen shows it later.
finish_config() {
    local end=$((T0 + 15000000))
    while victim_alive; do
        ((${EPOCHREALTIME/./} < end)) || return 1
    done
    now
    wait_text "EXIT=0" && cp "$TARGET" "$SCRATCH/ini.new"
}
whole_config() { [[ $(stat -c %s "$TARGET") == 88 ]] && cmp -s "$TARGET" "$SCRATCH/ini.new"; }

EXT=d88
prepare_convert() {
    TARGET=$2/out.$EXT OLD=$SCRATCH/old.bin WATCH="$2"
    cp "$OLD" "$TARGET"
    hold_target
    local compress=()
    [[ $EXT == zeb ]] && compress=(--compress)
    now
    T0=$NOW
    BG_EXE=$1/zebimg
    "$1/zebimg" convert --force "${compress[@]}" "$2/src.img" "$TARGET" >/dev/null 2>&1 &
    BG=$!
}
finish_convert() {
    wait "$BG" 2>/dev/null
    local code=$?
    now
    BG=""
    return $code
}
whole_convert() { "$CHECKER" compare "$2/src.img" "$TARGET" >/dev/null 2>&1; }

prepare_drive() {
    TARGET=$2/disk.img OLD=$2/src.img WATCH="$2"
    cp "$OLD" "$TARGET"
    start_pane "$2" "$(printf '%q --drive-a disk.img' "$1/zeb")"
    # A diskette with files: the build's ZEB.INI shows them and asks first.
    steps "$MENU" f "FLOPPY DISK FORMAT" "Down Right Enter" "$READY" Enter "Formated Disk !" Escape \
        "$OVERWRITE" "" || return 1
    CHILD=$(pane_child)
    hold_target
    now
    T0=$NOW
    tm send-keys -t run y
}
# Timed to the moment the saved diskette is in place.
finish_drive() {
    local end=$((T0 + 60000000))
    while ! target_changed; do
        ((${EPOCHREALTIME/./} < end)) || return 1
    done
    now
    steps "$CONTINUE" n "$MENU" Escape
}
whole_drive() {
    [[ $(stat -c %s "$TARGET") == 1474560 ]] && "$CHECKER" info "$TARGET" >/dev/null 2>&1
}

# ---- one scenario at one place ----
# run_slot SCENARIO PLACE ROOT KILLS
run_slot() {
    local scenario=$1 bin=$3/bin work=$3/work kills=$4 key="$1 $2"
    local -A duration=()
    local exts=(d88)
    [[ $scenario == convert ]] && exts=(d88 imd zeb)
    # Timed runs to the end, which also show the new file is whole.
    for EXT in "${exts[@]}"; do
        "prepare_$scenario" "$bin" "$work" || die "$key: the steps to the save failed:"$'\n'"$SCREEN"
        "finish_$scenario" || die "$key: the save did not end:"$'\n'"$SCREEN"
        release_target
        duration[$EXT]=$((NOW - T0))
        if [[ $scenario != convert && $(exit_code) != 0 ]]; then
            die "$key: the timed run did not exit 0:"$'\n'"$(tm capture-pane -p -t run)"
        fi
        end_pane
        "whole_$scenario" "$bin" "$work" || die "$key: the timed run's $TARGET is not whole"
        unexpected "$work" "${WORK_FILES[@]}"
        [[ -z $EXTRA$MISSING ]] || die "$key: the timed run left $EXTRA, lost $MISSING"
        echo "$key: a save$([[ $scenario == convert ]] && echo " to .$EXT") takes $((duration[$EXT] / 1000)) ms"
    done
    local round mode signal code before left torn what
    for ((round = 0; round < kills; round++)); do
        EXT=${exts[round % ${#exts[@]}]}
        case $((round % 5)) in
        1) mode=named ;;
        3) mode=changed ;;
        *) mode=random ;;
        esac
        ((RANDOM % 2)) && signal=KILL || signal=TERM
        "prepare_$scenario" "$bin" "$work" || die "$key: the steps to the save failed:"$'\n'"$SCREEN"
        DELAY_MS=""
        # shellcheck disable=SC2086 # WATCH is a list of directories
        strike "$mode" "$signal" "${duration[$EXT]}" $WATCH
        release_target
        if [[ -n $BG ]]; then
            wait "$BG" 2>/dev/null
            code=$?
            BG=""
        else
            code=$(exit_code)
        fi
        end_pane
        # A kill that came after the program ended is no kill.
        [[ $code == 137 || $code == 143 ]] || SENT=0
        count C_KILLS "$key"
        if [[ $signal == KILL ]]; then count C_KILL "$key"; else count C_TERM "$key"; fi
        [[ $mode != random ]] && count C_AIMED "$key"
        ((AIMED_SEEN)) && count C_AIMHIT "$key"
        ((SENT)) || count C_MISSED "$key"
        cmp -s "$TARGET" "$OLD" && before=1 || before=0
        ((before)) && count C_BEFORE "$key"

        next_start "$round" "$bin" "$work"

        # What the user had, and nothing else; the journal gone.
        left=""
        torn=""
        unexpected "$work" "${WORK_FILES[@]}"
        left+=$EXTRA
        [[ -n $MISSING ]] && torn+="missing: $MISSING "
        unexpected "$bin" "${BIN_FILES[@]}"
        left+=$EXTRA
        [[ -n $MISSING ]] && torn+="missing: $MISSING "
        if [[ -e $TARGET ]] && ! cmp -s "$TARGET" "$OLD" && ! "whole_$scenario" "$bin" "$work"; then
            torn+="$(basename "$TARGET") is neither old nor whole ($(stat -c %s "$TARGET") bytes) "
        fi
        what="$key kill $round: SIG$signal $mode${DELAY_MS:+ ${DELAY_MS} ms}$( ((AIMED_SEEN)) && echo " (seen)")"
        what+=" exit ${code:-none}, target $( ((before)) && echo old || echo new)"
        [[ -n ${KILLS_VERBOSE:-} ]] && echo "$what"
        if [[ -n $left ]]; then
            count C_LEFT "$key"
            echo "FAIL $what: left $left"
            [[ -e $bin/ZEBTEMP.JNL ]] && sed 's/^/    journal: /' "$bin/ZEBTEMP.JNL"
        fi
        if [[ -n $torn ]]; then
            count C_TORN "$key"
            echo "FAIL $what: torn: $torn"
        fi
        [[ -n $left$torn ]] && FAILURES=$((FAILURES + 1))
        # The next round starts from the user's files alone.
        (
            shopt -s dotglob nullglob
            for f in "$work"/* "$bin"/*; do
                case " ${WORK_FILES[*]} ${BIN_FILES[*]} " in *" ${f##*/} "*) ;; *) rm -f "$f" ;; esac
            done
        )
        [[ -e $work/src.img ]] || cp "$SCRATCH/src.img" "$work/src.img"
        cp "$SCRATCH/ini.old" "$bin/ZEB.INI"
    done
}

# ---- the campaign ----
make_images
PLACES=(host)
setup_place "$SCRATCH/host"
if command -v bindfs >/dev/null && command -v fusermount3 >/dev/null; then
    mkdir -p "$SCRATCH/below" "$SCRATCH/named"
    if bindfs "$SCRATCH/below" "$SCRATCH/named" 2>/dev/null; then
        MOUNTED=$SCRATCH/named
        setup_place "$MOUNTED"
        PLACES+=(bindfs)
    else
        echo "note: bindfs did not mount; only the host's own file system"
    fi
else
    echo "note: no bindfs; only the host's own file system"
fi
root_of() { [[ $1 == host ]] && echo "$SCRATCH/host" || echo "$MOUNTED"; }

SCENARIOS=(to_file config convert drive)
SLOTS=()
for s in "${SCENARIOS[@]}"; do for p in "${PLACES[@]}"; do SLOTS+=("$s $p"); done; done
echo "seed $SEED, $KILLS kills over ${#SLOTS[@]} scenario places"
for i in "${!SLOTS[@]}"; do
    n=$((KILLS / ${#SLOTS[@]} + (i < KILLS % ${#SLOTS[@]} ? 1 : 0)))
    ((n > 0)) || continue
    read -r s p <<<"${SLOTS[$i]}"
    run_slot "$s" "$p" "$(root_of "$p")" "$n"
done

# ---- summary ----
echo
printf '%-16s %5s %5s %5s %7s %6s %7s %7s %5s %5s\n' scenario kills KILL TERM aimed seen missed before left torn
COUNTERS=(C_KILLS C_KILL C_TERM C_AIMED C_AIMHIT C_MISSED C_BEFORE C_LEFT C_TORN)
row() { # LABEL KEY...: the counts of the keys added up
    local label=$1 name key sum figures=()
    shift
    for name in "${COUNTERS[@]}"; do
        local -n table=$name
        sum=0
        for key; do sum=$((sum + ${table[$key]:-0})); done
        figures+=("$sum")
    done
    printf '%-16s %5d %5d %5d %7d %6d %7d %7d %5d %5d\n' "$label" "${figures[@]}"
}
for s in "${SCENARIOS[@]}"; do
    keys=()
    for p in "${PLACES[@]}"; do
        row "$s $p" "$s $p"
        keys+=("$s $p")
    done
    ((${#PLACES[@]} > 1)) && row "$s" "${keys[@]}"
done
row all "${SLOTS[@]}"
echo "(aimed: at a named temporary or just after the target changed; seen: that moment was seen;"
echo " missed: the program ended as if unsignalled (it had ended or was ending); before: the target was old after the kill)"
if ((FAILURES)); then
    echo "$FAILURES kills left a file of ours or a torn target (seed $SEED)"
    exit 1
fi
echo "no file of ours left, no target torn (seed $SEED)"
