#!/bin/bash
# The device checks, run inside the test VM (a chroot over the host's root,
# with the VM's own /dev, /sys and a tmpfs at /tmp). Each check prints one
# line, "VMTEST ok NAME", "VMTEST FAIL NAME: why" or "VMTEST skip NAME: why",
# for tools/device_vm_test.sh to read off the console.
set -u
build=$ZEB_BUILD
zebimg=$build/zebimg
probe=$build/device_probe
s=/tmp/scratch
mkdir -p "$s"

# Faults the code still has, as the checks that catch them see them now.
# While a check fails in exactly the way recorded, it shows as a skip that
# names the fault; any other failure is a FAIL. Mend the fault, then drop
# its line.
declare -A known_faults=()

# --- reporting ---

say() { echo "VMTEST $*"; }
# check NAME FUNCTION ARGS...: the function prints why it failed, if it did.
check() {
  local name=$1 why
  shift
  why=$("$@" 2>&1)
  why=${why//$'\n'/ }
  why=${why% }
  if [ -z "$why" ]; then
    say "ok $name"
  elif [ "$why" = "${known_faults[$name]:-}" ]; then
    say "skip $name: known fault: $why"
  else
    say "FAIL $name: ${why:0:600}"
  fi
}
setup_failed() { say "FAIL setup: $*"; exit 1; }
kmod() { modprobe -d /tmp/vmroot "$@"; }

# What the checks made, undone on every way out.
g=/sys/kernel/config/usb_gadget/zebfd
lun=$g/functions/mass_storage.0/lun.0
loops=()
dm_name=
cleanup() {
  tmux -L zebfd kill-server 2>/dev/null
  if [ -e "$g/UDC" ]; then
    echo 1 >"$lun/forced_eject" 2>/dev/null
    echo "" >"$g/UDC" 2>/dev/null
  fi
  [ -z "$dm_name" ] || DM_DISABLE_UDEV=1 dmsetup remove "$dm_name" 2>/dev/null
  local l
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null; done
  rm -rf "$s"
}
trap cleanup EXIT

# The tools' device support, when it has landed: the drives command.
have_zebimg_devices=0
"$zebimg" --help 2>&1 | grep -qw drives && have_zebimg_devices=1
have_probe=0
[ -x "$probe" ] && have_probe=1
needs_zebimg() { [ $have_zebimg_devices = 1 ] || { say "skip $1: zebimg has no device commands yet"; return 1; }; }
needs_probe() { [ $have_probe = 1 ] || { say "skip $1: no $probe in the build"; return 1; }; }

# Bytes LENGTH at OFFSET of an image, to compare with what a drive read.
part_of() { dd if="$1" bs=512 skip=$(($2 / 512)) count=$(($3 / 512)) status=none; }

# Medium errors on cylinder 5, head 1 (blocks 198 to 215) of a 1.44 MB
# diskette: its sectors FIRST to LAST are bad. IMAGE is the good bytes.
# A track read stops at the first bad sector with 10h and the sectors
# before it; a read from it fails at once; the sectors after them read.
bad_sectors() {  # DEVICE IMAGE FIRST LAST
  local first=$3 last=$4
  rm -f "$s"/p*.out
  "$probe" "$1" read:0:0:1:2 read:5:1:1:2:"$s/p1.out" read:5:1:$first:2 \
    read:5:1:$((last + 1)):2:"$s/p2.out" >"$s/probe.out" 2>&1 || echo "device_probe exit $?;"
  diff <(printf '%s\n' "read:0:0:1:2 AH=06 AL=00" "$(printf 'read:5:1:1:2 AH=10 AL=%02X' $((first - 1)))" \
    "read:5:1:$first:2 AH=10 AL=00" "$(printf 'read:5:1:%d:2 AH=00 AL=%02X' $((last + 1)) $((18 - last)))") \
    "$s/probe.out" >/dev/null || echo "got: $(cat "$s/probe.out")"
  cmp -s "$s/p1.out" <(part_of "$2" $((198 * 512)) $(((first - 1) * 512))) ||
    echo "the sectors before the bad ones read wrong;"
  cmp -s "$s/p2.out" <(part_of "$2" $(((198 + last) * 512)) $(((18 - last) * 512))) ||
    echo "the sectors after the bad ones read wrong;"
}
# A copy names each bad sector and nothing else, keeps every other
# sector's bytes, and ends with exit 1.
zebimg_bad_sectors() {  # DEVICE IMAGE FIRST LAST
  local first=$3 last=$4 rc named want= r
  rm -f "$s/copy.img"
  "$zebimg" convert --force "$1" "$s/copy.img" >"$s/convert.out" 2>&1
  rc=$?
  [ $rc = 1 ] || echo "convert exit $rc;"
  for r in $(seq "$first" "$last"); do want+="C 5 H 1 R $r: data error (10h);"; done
  named=$(grep -o 'C [0-9]* H [0-9]* R [0-9]*: [^,]*' "$s/convert.out" | tr '\n' ';')
  [ "$named" = "$want" ] || echo "named: $named $(tail -c 300 "$s/convert.out");"
  local good=$(((197 + first) * 512)) after=$(((198 + last) * 512 + 1))
  cmp -s <(head -c $good "$s/copy.img") <(head -c $good "$2") &&
    cmp -s <(tail -c +$after "$s/copy.img") <(tail -c +$after "$2") ||
    echo "the copy's good sectors differ from the disk's;"
}

# --- the floppy controller: QEMU's, a 1.44 MB DOS diskette in fd0 and a
# 720 KB one in fd1; the host's directory of the images and their
# originals comes as ZEB_FLOPPY ---

# zeb in tmux, as a user drives it.
tmux_zeb() { tmux -L zebfd -f /dev/null "$@"; }
screen_has() { tmux_zeb capture-pane -p -t 0 2>/dev/null | grep -qF "$1"; }
wait_screen() {  # TEXT SECONDS
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    screen_has "$1" && return 0
    sleep 0.5
  done
  echo "waited for \"$1\"; the screen: $(tmux_zeb capture-pane -p -t 0 2>/dev/null | tr -s ' ' | head -c 1500)"
  return 1
}
keys() { local k; for k in "$@"; do tmux_zeb send-keys -t 0 "$k"; done; }

floppy_drives() {
  "$zebimg" drives >"$s/drives.out" 2>&1 || echo "drives exit $?;"
  grep -q '^/dev/fd0  floppy controller, 1\.44 MB drive, floppy driver without raw commands' "$s/drives.out" &&
    grep -q '^/dev/fd1  floppy controller, 1\.44 MB drive, floppy driver without raw commands' "$s/drives.out" ||
    echo "drives says: $(cat "$s/drives.out")"
}
# Every byte of the diskette, read through the floppy driver.
floppy_read() {  # DEVICE ORIGINAL FORMAT
  rm -f "$s/copy.img"
  "$zebimg" info "$1" >"$s/info.out" 2>&1 || echo "info exit $?;"
  grep -qx "  format: $3" "$s/info.out" || echo "info says: $(cat "$s/info.out");"
  "$zebimg" convert "$1" "$s/copy.img" >"$s/convert.out" 2>&1 || echo "convert exit $?: $(cat "$s/convert.out");"
  cmp -s "$s/copy.img" "$2" ||
    echo "the copy differs from the diskette: $(cmp -l "$s/copy.img" "$2" 2>&1 | wc -l) bytes, first $(cmp "$s/copy.img" "$2" 2>&1)"
}
# A physical format with verify of fd0 as 1.44 MB, over the files it
# holds; the host checks the image afterwards.
floppy_format() {
  tmux_zeb kill-server 2>/dev/null
  tmux_zeb new-session -d -x 80 -y 26 -e LANG=C.UTF-8 \
    "cd $s && $build/zeb --drive-a /dev/fd0; echo EXIT=\$?; sleep 60" || { echo "tmux did not start"; return; }
  wait_screen "処理を選んでください。" 30 || return
  keys f
  wait_screen "FLOPPY DISK FORMAT" 20 || return
  keys Down Right Down 1 Enter
  wait_screen "準備はＯＫ？" 20 || return
  keys Enter
  # The diskette holds files: zeb shows them and asks before it formats.
  wait_screen "Formated Disk !" 60 || return
  screen_has "FILE    .BIN" || { echo "the files are not shown: $(tmux_zeb capture-pane -p -t 0 | tr -s ' ')"; return; }
  keys Escape
  wait_screen "上書しますか？" 20 || return
  keys y
  wait_screen "続けますか？" 280 || return
  if screen_has "I/O ERROR"; then echo "an I/O error: $(tmux_zeb capture-pane -p -t 0 | tr -s ' ')"; return; fi
  screen_has "Logical Formating" || { echo "no logical format: $(tmux_zeb capture-pane -p -t 0 | tr -s ' ')"; return; }
  keys n
  wait_screen "処理を選んでください。" 20 || return
  keys Escape
  wait_screen "EXIT=0" 20 || return
  tmux_zeb kill-server 2>/dev/null
}

if kmod floppy; then
  for _ in $(seq 50); do [ -b /dev/fd1 ] && break; sleep 0.1; done
  images=${ZEB_FLOPPY:-}
  if [ -b /dev/fd0 ] && [ -b /dev/fd1 ] && [ -f "$images/fd144.orig" ]; then
    needs_zebimg floppy_drives && check floppy_drives floppy_drives
    needs_zebimg floppy_read_1440k && check floppy_read_1440k floppy_read /dev/fd0 "$images/fd144.orig" 1.44MB
    needs_zebimg floppy_read_720k && check floppy_read_720k floppy_read /dev/fd1 "$images/fd720.orig" 720KB
    # tmux needs pseudo-terminals.
    mkdir -p /dev/pts && { mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts; }
    if command -v tmux >/dev/null; then
      check floppy_format floppy_format
    else
      say "skip floppy_format: no tmux"
    fi
  else
    say "FAIL floppy: no /dev/fd0 and /dev/fd1, or no images from the host"
  fi
else
  say "FAIL floppy: cannot load the floppy module"
fi

# --- the USB floppy drive: a mass-storage gadget on the dummy controller ---

for m in loop configfs dummy_hcd libcomposite usb_f_mass_storage usb-storage sd_mod sg; do
  kmod "$m" || setup_failed "cannot load $m"
done
mount -t configfs none /sys/kernel/config || setup_failed "cannot mount configfs"

# Random contents: a sector read from the wrong place, or left over from
# another medium, never matches.
jpn=$s/jpn2hd.img
hd=$s/hd144.img
hd2=$s/hd144b.img
head -c 1261568 /dev/urandom >"$jpn"
head -c 1474560 /dev/urandom >"$hd"
head -c 1474560 /dev/urandom >"$hd2"
# Byte 24 is the boot sector's sectors per track: 8, 9 or 15 there would
# make a random image a DOS diskette of another format.
for image in "$jpn" "$hd" "$hd2"; do
  printf '\0' | dd of="$image" bs=1 seek=24 conv=notrunc status=none
done
lo_jpn=$(losetup -f --show --sector-size 1024 "$jpn") || setup_failed "losetup of the 1232 KB image"
loops+=("$lo_jpn")
lo_hd=$(losetup -f --show --sector-size 512 "$hd") || setup_failed "losetup of the 1.44 MB image"
loops+=("$lo_hd")
lo_hd2=$(losetup -f --show --sector-size 512 "$hd2") || setup_failed "losetup of the second 1.44 MB image"
loops+=("$lo_hd2")

{
  mkdir "$g" &&
    echo 0x1d6b >"$g/idVendor" &&
    echo 0x0104 >"$g/idProduct" &&
    mkdir "$g/strings/0x409" &&
    echo "zeb test" >"$g/strings/0x409/manufacturer" &&
    echo "test floppy" >"$g/strings/0x409/product" &&
    echo "0001" >"$g/strings/0x409/serialnumber" &&
    mkdir "$g/configs/c.1" &&
    mkdir "$g/functions/mass_storage.0" &&
    echo 1 >"$lun/removable" &&
    echo "$lo_jpn" >"$lun/file" &&
    ln -s "$g/functions/mass_storage.0" "$g/configs/c.1/" &&
    ls /sys/class/udc >"$g/UDC"
} || setup_failed "cannot make the mass-storage gadget"

# The gadget's disk as the host side sees it: removable, under a USB port.
usb_disk() {
  local b
  for b in /sys/block/sd*; do
    [ -e "$b" ] && [ "$(cat "$b/removable")" = 1 ] || continue
    case $(readlink -f "$b") in */usb*) echo "/dev/${b##*/}"; return 0 ;; esac
  done
  return 1
}
dev=
for _ in $(seq 300); do
  dev=$(usb_disk) && [ -b "$dev" ] && [ "$(blockdev --getsize64 "$dev" 2>/dev/null)" = 1261568 ] && break
  dev=
  sleep 0.1
done
[ -n "$dev" ] || setup_failed "no removable USB disk of 1261568 bytes appeared"

# Swaps the diskette in the drive, as a user would.
insert() { echo 1 >"$lun/forced_eject" && echo "$1" >"$lun/file"; }

# The medium as the kernel gives it: size, block size, bytes.
medium_is() {  # IMAGE SECTOR_SIZE
  local size ss
  size=$(blockdev --getsize64 "$dev") ss=$(blockdev --getss "$dev")
  [ "$size" = "$(stat -c %s "$1")" ] && [ "$ss" = "$2" ] || { echo "$dev holds $size bytes in $ss-byte blocks"; return; }
  dd if="$dev" iflag=direct bs=9216 status=none | cmp -s - "$1" || echo "a direct read of $dev differs from the image"
}

# zebimg on the drive: what info says of it, and a copy of every byte.
zebimg_medium() {  # IMAGE FORMAT (bytes per sector/sectors per track)
  "$zebimg" info "$dev" >"$s/info.out" 2>&1 || echo "info exit $?;"
  grep -qx "  format: $2" "$s/info.out" && grep -qx "  unreadable: none" "$s/info.out" ||
    echo "info says: $(cat "$s/info.out");"
  rm -f "$s/copy.img"
  "$zebimg" convert "$dev" "$s/copy.img" >"$s/convert.out" 2>&1 || echo "convert exit $?: $(cat "$s/convert.out");"
  cmp -s "$s/copy.img" "$1" || echo "the copy differs from the diskette;"
}
# The drive list names the gadget as a USB drive holding the 1.44 MB diskette.
zebimg_drives() {
  "$zebimg" drives >"$s/drives.out" 2>&1 || echo "drives exit $?;"
  grep -q "^$dev .*USB.*1\.44 MB" "$s/drives.out" || echo "drives says: $(cat "$s/drives.out")"
}

check usb_1232k medium_is "$jpn" 1024
needs_zebimg zebimg_1232k && check zebimg_1232k zebimg_medium "$jpn" 1024/8

insert "$lo_hd" || setup_failed "cannot swap the gadget's medium"
check usb_1440k medium_is "$hd" 512
needs_zebimg zebimg_1440k && check zebimg_1440k zebimg_medium "$hd" 512/18
needs_zebimg zebimg_drives && check zebimg_drives zebimg_drives

# --- swaps seen by a program that holds the drive ---

# Starts the probe on the drive with CALLS; swap_at NAME IMAGE_LOOP then
# swaps when the probe waits at wait:$s/NAME.
probe_start() { rm -f "$s"/go* "$s"/p*.out; "$probe" "$dev" "$@" >"$s/probe.out" 2>&1 & probe_pid=$!; }
swap_at() {
  local _
  for _ in $(seq 200); do grep -q "waiting $s/$1" "$s/probe.out" && break; sleep 0.05; done
  insert "$2" && touch "$s/$1"
}
probe_result() {  # EXPECTED: the probe's whole output
  wait "$probe_pid" || echo "device_probe exit $?;"
  diff <(echo "$1") "$s/probe.out" >/dev/null || echo "got: $(cat "$s/probe.out")"
}

# The drive lets go while the system waits for a key (poll): a diskette of
# the same layout is told by its boot sector, another by its layout; 06h
# once, then the new diskette's geometry and bytes.
probe_swap() {
  insert "$lo_hd"
  probe_start read:0:0:1:2 read:0:0:1:2:"$s/p0.out" poll wait:"$s/go1" poll \
    read:0:0:1:2 read:0:0:1:2:"$s/p1.out" poll wait:"$s/go2" poll \
    read:0:0:1:2 read:0:0:1:2 read:0:0:1:3:"$s/p2.out" read:0:0:1:3
  swap_at go1 "$lo_hd2"
  swap_at go2 "$lo_jpn"
  probe_result "read:0:0:1:2 AH=06 AL=00
read:0:0:1:2 AH=00 AL=12
poll same
waiting $s/go1
poll same
read:0:0:1:2 AH=06 AL=00
read:0:0:1:2 AH=00 AL=12
poll same
waiting $s/go2
poll changed
read:0:0:1:2 AH=06 AL=00
read:0:0:1:2 AH=04 AL=00
read:0:0:1:3 AH=00 AL=08
read:0:0:1:3 AH=00 AL=08"
  cmp -s "$s/p0.out" <(part_of "$hd" 0 9216) || echo "track 0 of the first diskette read wrong;"
  cmp -s "$s/p1.out" <(part_of "$hd2" 0 9216) || echo "track 0 of the second diskette read wrong;"
  cmp -s "$s/p2.out" <(part_of "$jpn" 0 8192) || echo "track 0 of the 1232 KB diskette read wrong;"
}
# A swap while the drive holds the device, then a key wait.
probe_swap_held() {
  insert "$lo_hd"
  probe_start read:0:0:1:2 read:0:0:1:2 wait:"$s/go1" poll read:0:0:1:3 read:0:0:1:3:"$s/p1.out"
  swap_at go1 "$lo_jpn"
  probe_result "read:0:0:1:2 AH=06 AL=00
read:0:0:1:2 AH=00 AL=12
waiting $s/go1
poll changed
read:0:0:1:3 AH=06 AL=00
read:0:0:1:3 AH=00 AL=08"
  cmp -s "$s/p1.out" <(part_of "$jpn" 0 8192) || echo "track 0 of the new diskette read wrong;"
}
# A swap in the middle of an operation, no key wait before the next read:
# the kernel takes the unit attention itself and fails the old
# descriptor's reads. That read may fail (10h) or report the change; the
# old diskette's geometry never reads, and the change comes once.
probe_swap_midway() {
  insert "$lo_hd"
  probe_start read:0:0:1:2 read:0:0:1:2 wait:"$s/go1" read:0:0:1:2 poll read:0:0:1:3 read:0:0:1:3:"$s/p1.out"
  swap_at go1 "$lo_jpn"
  wait "$probe_pid" || echo "device_probe exit $?;"
  local got
  got=$(grep ^read "$s/probe.out" | tail -n 3 | cut -d' ' -f2 | tr '\n' ' ')
  [ "$got" = "AH=10 AH=06 AH=00 " ] || [ "$got" = "AH=06 AH=00 AH=00 " ] || echo "got: $(cat "$s/probe.out")"
  cmp -s "$s/p1.out" <(part_of "$jpn" 0 8192) || echo "track 0 of the new diskette read wrong;"
}
needs_probe probe_swap && check probe_swap probe_swap
needs_probe probe_swap_held && check probe_swap_held probe_swap_held
needs_probe probe_swap_midway && check probe_swap_midway probe_swap_midway

# --- medium errors through the USB drive: its own sense data ---
# The gadget's medium is a device-mapper device with bad blocks; the
# gadget answers a READ over them with 3/11/00. The drive takes the disk
# as SCSI (it lists no layouts to format), so after a failed track each
# sector's status comes from the sense data of a READ(10). The gadget
# reads through the page cache, where one bad block fails its whole 4 KiB
# page: the bad blocks are one page, 200 to 207 (sectors 3 to 10).
usb_errors_skip=
if ! command -v dmsetup >/dev/null; then
  usb_errors_skip="no dmsetup"
elif ! kmod dm-mod; then
  usb_errors_skip="cannot load dm-mod"
else
  dm_name=zebbad
  printf '%s\n' "0 200 linear $lo_hd 0" "200 8 error" "208 2672 linear $lo_hd 208" |
    DM_DISABLE_UDEV=1 dmsetup create "$dm_name" || setup_failed "dmsetup create"
  insert "/dev/mapper/$dm_name" || setup_failed "cannot give the gadget the bad medium"
fi
if [ -n "$usb_errors_skip" ]; then
  say "skip usb_bad_sectors: $usb_errors_skip"
  say "skip zebimg_usb_bad_sectors: $usb_errors_skip"
else
  needs_probe usb_bad_sectors && check usb_bad_sectors bad_sectors "$dev" "$hd" 3 10
  needs_zebimg zebimg_usb_bad_sectors && check zebimg_usb_bad_sectors zebimg_bad_sectors "$dev" "$hd" 3 10
fi

echo 1 >"$lun/forced_eject"
echo "" >"$g/UDC"
[ -z "$dm_name" ] || { DM_DISABLE_UDEV=1 dmsetup remove "$dm_name" && dm_name=; }

# --- medium errors: scsi_debug ---
# Its size is whole MiB (dev_size_mb) or GiB, never a diskette's, so the
# drive refuses it; a 1.44 MB loop device over it, and a partition of it
# at block 0, give diskette-sized devices with its real medium errors.

# Bad blocks 204 and 205: cylinder 5, head 1, sectors 7 and 8.
kmod scsi_debug dev_size_mb=2 sector_size=512 removable=1 opts=2 \
  medium_error_start=204 medium_error_count=2 || setup_failed "cannot load scsi_debug"
sdbg=
for _ in $(seq 100); do
  for b in /sys/block/sd*; do
    grep -qs scsi_debug "$b/device/model" && [ "$(cat "$b/size")" -gt 0 ] && sdbg=/dev/${b##*/}
  done
  [ -n "$sdbg" ] && break
  sleep 0.1
done
[ -n "$sdbg" ] || setup_failed "no scsi_debug disk appeared"
dd if="$sdbg" bs=512 skip=204 count=1 iflag=direct of=/dev/null status=none 2>/dev/null &&
  setup_failed "scsi_debug's block 204 reads"
sdbg_image=$s/sdbg.img
head -c $((400 * 512)) /dev/urandom >"$sdbg_image"
dd if="$sdbg_image" of="$sdbg" bs=512 oflag=direct status=none || setup_failed "cannot write scsi_debug"
# Its first 1.44 MB as a diskette image (scsi_debug's store starts zeroed).
sdbg_diskette=$s/sdbg_diskette.img
cp "$sdbg_image" "$sdbg_diskette" && truncate -s 1474560 "$sdbg_diskette"

scsi_refused() {
  "$probe" "$sdbg" read:0:0:1:2 >"$s/probe.out" 2>&1 && { echo "the 2 MiB disk was taken"; return; }
  grep -q "refused" "$s/probe.out" || echo "got: $(cat "$s/probe.out")"
}
needs_probe scsi_refused && check scsi_refused scsi_refused

# Through a loop device: a block device with no SCSI commands, whose reads
# fail with the kernel's errno for a medium error.
lo_sdbg=$(losetup -f --show --direct-io=on --sizelimit 1474560 "$sdbg") || setup_failed "losetup over scsi_debug"
loops+=("$lo_sdbg")
needs_probe scsi_error_block && check scsi_error_block bad_sectors "$lo_sdbg" "$sdbg_diskette" 7 8
needs_zebimg zebimg_error_block && check zebimg_error_block zebimg_bad_sectors "$lo_sdbg" "$sdbg_diskette" 7 8
losetup -d "$lo_sdbg"

# A partition at block 0: the same blocks. A partition takes no SCSI
# commands, so its errors come as the errno sd gives a medium error.
addpart "$sdbg" 1 0 2880 || setup_failed "addpart on scsi_debug"
needs_probe scsi_error_partition && check scsi_error_partition bad_sectors "${sdbg}1" "$sdbg_diskette" 7 8
needs_zebimg zebimg_error_partition && check zebimg_error_partition zebimg_bad_sectors "${sdbg}1" "$sdbg_diskette" 7 8
delpart "$sdbg" 1

# A partition further in: a SCSI command would address the whole disk,
# where the partition's blocks lie 100 further. Bad blocks 204, 205 are
# its cylinder 2, head 1, sectors 15 and 16: the read stops there, having
# read the partition's blocks, not the disk's 90 to 103.
scsi_partition() {
  rm -f "$s"/p*.out
  "$probe" "${sdbg}1" read:0:0:1:2 read:2:1:1:2:"$s/p1.out" >"$s/probe.out" 2>&1 || echo "device_probe exit $?;"
  diff <(printf '%s\n' "read:0:0:1:2 AH=06 AL=00" "read:2:1:1:2 AH=10 AL=0E") "$s/probe.out" >/dev/null ||
    echo "got: $(cat "$s/probe.out")"
  cmp -s "$s/p1.out" <(part_of "$sdbg_image" $((190 * 512)) $((14 * 512))) || echo "the sectors before the bad one read wrong;"
}
addpart "$sdbg" 1 100 2880 || setup_failed "addpart on scsi_debug"
needs_probe scsi_partition && check scsi_partition scsi_partition
delpart "$sdbg" 1

exit 0
