#!/usr/bin/env bash
# The real kernel paths of USB floppy drives (usb-storage, sd, sg), of
# SCSI medium errors and of the floppy driver (QEMU's floppy controller
# with a 1.44 MB image as fd0 and a 720 KB one as fd1), tested in a VM:
# Debian's stock kernel, a busybox initramfs and the host's root shared
# read-only, so the VM runs the build's own binaries. This machine's kernel
# has no USB, SCSI or floppy controller.
#
#   bash tools/device_vm_test.sh
#
# Builds nothing: it uses the build in ZEB_BUILD_DIR (default build/, made
# by tools/build.sh). Exits 0 when every check passed, 1 when one failed.
# When no VM can be started it says why and exits 0, or 1 with
# ZEB_REQUIRE_VM=1.
set -euo pipefail
SECONDS=0
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${ZEB_BUILD_DIR:-$repo/build}")
cache=${ZEB_VM_CACHE:-$repo/build/vm}  # the kernel, shared by every build dir
# The kernel package to boot; when the archive no longer has it, the
# newest linux-image-6.1.0-*-amd64 it has.
kernel_abi=${ZEB_VM_KERNEL:-6.1.0-60-amd64}
vm_timeout=${ZEB_VM_TIMEOUT:-150}

skipped() {
  echo "device VM test skipped: $*" >&2
  [ "${ZEB_REQUIRE_VM:-0}" = 1 ] && { echo "ZEB_REQUIRE_VM=1: the VM is required" >&2; exit 1; }
  echo "skipped"
  exit 0
}

[ -x "$build/zebimg" ] || { echo "no build in $build: run bash tools/build.sh first" >&2; exit 1; }
case $repo$build in
  *[[:space:]]*) skipped "the repository or build path holds white space, which the kernel command line cannot carry" ;;
esac

bash "$repo/tools/vm_deps.sh" || skipped "the VM's packages are missing (tools/vm_deps.sh)"
for tool in qemu-system-x86_64 cpio depmod modprobe dpkg-deb apt-get apt-cache mkfs.fat mcopy fsck.fat; do
  command -v "$tool" >/dev/null || skipped "no $tool"
done
busybox=/bin/busybox  # busybox-static's, which needs no libraries
[ -x "$busybox" ] || skipped "no $busybox"

tmp=$(mktemp -d)
qemu_pid=
unpack=
cleanup() {
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
  [ -z "${floppy:-}" ] || rm -rf "$floppy"
  [ -z "$unpack" ] || rm -rf "$unpack"  # a kernel half unpacked
}
trap cleanup EXIT
trap 'echo "device VM test: a step failed (line $LINENO)" >&2' ERR
trap 'exit 130' INT TERM

# --- the kernel: downloaded once, unpacked into the cache ---

package_of() {  # ABI: the signed package if there is one, else the unsigned
  local p
  for p in "linux-image-$1" "linux-image-$1-unsigned"; do
    apt-cache show --no-all-versions "$p" >/dev/null 2>&1 && { echo "$p"; return 0; }
  done
  return 1
}
newest_abi() {
  apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64(-unsigned)?$' 2>/dev/null |
    sed -n 's/^linux-image-\(6\.1\.0-[0-9]*-amd64\).*/\1/p' | sort -t- -k2,2n -u | tail -n 1
}

if [ ! -f "$cache/$kernel_abi/done" ]; then
  # Any kernel already unpacked serves when the named one is not.
  cached=$(for d in "$cache"/6.1.0-*-amd64; do [ ! -f "$d/done" ] || echo "${d##*/}"; done | sort -t- -k2,2n | tail -n 1)
  if [ -n "$cached" ]; then
    kernel_abi=$cached
  else
    if ! package_of "$kernel_abi" >/dev/null && [ "$(id -u)" = 0 ]; then
      apt-get update -qq >/dev/null 2>&1 || true
    fi
    if ! package_of "$kernel_abi" >/dev/null; then
      kernel_abi=$(newest_abi)
      [ -n "$kernel_abi" ] || skipped "apt-cache offers no linux-image-6.1.0-*-amd64"
    fi
    package=$(package_of "$kernel_abi") || skipped "apt-cache offers no package for linux-image-$kernel_abi"
    echo "device VM test: downloading $package" >&2
    mkdir -p "$tmp/deb" && chmod 755 "$tmp" "$tmp/deb"
    (cd "$tmp/deb" && apt-get download -qq "$package") >"$tmp/download.log" 2>&1 ||
      skipped "apt-get download $package failed: $(tail -n 1 "$tmp/download.log")"
    mkdir -p "$cache"
    unpack=$(mktemp -d "$cache/unpack.XXXXXX")
    dpkg-deb -x "$tmp"/deb/*.deb "$unpack"
    rm -rf "$tmp/deb"
    depmod -b "$unpack" "$kernel_abi"
    touch "$unpack/done"
    rm -rf "${cache:?}/$kernel_abi"
    mv "$unpack" "$cache/$kernel_abi"
    unpack=
  fi
fi
kroot=$cache/$kernel_abi
vmlinuz=$kroot/boot/vmlinuz-$kernel_abi
[ -r "$vmlinuz" ] || skipped "no kernel image in $kroot"

# --- the initramfs: busybox, the init script and the modules it needs ---

root=$tmp/initramfs
mkdir -p "$root"/{bin,dev,proc,sys,tmp}
cp "$busybox" "$root/bin/busybox"
cp "$repo/tools/vm/init" "$root/init"
chmod 755 "$root/init"
modules=(virtio_pci 9pnet_virtio 9p loop configfs dummy_hcd libcomposite
         usb_f_mass_storage usb-storage sd_mod sg scsi_debug dm-mod floppy)
mdir=lib/modules/$kernel_abi
mkdir -p "$root/$mdir"
cp "$kroot/$mdir"/modules.{order,builtin,builtin.modinfo} "$root/$mdir/"
for m in "${modules[@]}"; do
  modprobe -d "$kroot" -S "$kernel_abi" --show-depends "$m" >"$tmp/deps" 2>&1 ||
    skipped "kernel $kernel_abi has no module $m: $(cat "$tmp/deps")"
  while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    rel=${path#"$kroot"/}
    out=${rel%.xz}
    [ -e "$root/$out" ] && continue
    mkdir -p "$(dirname "$root/$out")"
    # busybox's modprobe reads plain modules only
    case $rel in
      *.ko.xz) xz -dc "$path" >"$root/$out" ;;
      *) cp "$path" "$root/$out" ;;
    esac
  done <"$tmp/deps"
done
depmod -b "$root" "$kernel_abi"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$tmp/initramfs.cpio"

# --- the floppy images: DOS diskettes holding random files ---

# In the build, which the VM sees (its /tmp is its own); the originals
# stay beside them for the checks to compare with.
floppy=$(mktemp -d "$build/vm-floppy.XXXXXX")
floppy_image() {  # NAME KILOBYTES
  mkfs.fat -C -n ZEBFD "$floppy/$1.img" "$2" >/dev/null &&
    head -c 200000 /dev/urandom >"$tmp/file.bin" && mcopy -i "$floppy/$1.img" "$tmp/file.bin" ::FILE.BIN &&
    head -c 33333 /dev/urandom >"$tmp/file.bin" && mcopy -i "$floppy/$1.img" "$tmp/file.bin" ::SMALL.BIN &&
    cp "$floppy/$1.img" "$floppy/$1.orig"
}
floppy_image fd144 1440 && floppy_image fd720 720 || skipped "cannot make the floppy images"
chmod -R a+rX "$floppy"
fd144=$floppy/fd144.img
fd720=$floppy/fd720.img

# --- the VM ---

# TCG unless asked: KVM in a nested VM (as on these machines) may hang at boot.
accel=(-accel tcg)
[ "${ZEB_VM_KVM:-0}" = 1 ] && [ -w /dev/kvm ] && accel=(-accel kvm -accel tcg)
console=$tmp/console.log
start=$SECONDS  # the VM's own time
# Both floppy drives are 1.44 MB drives, as a 720 KB diskette's usually is
# today; the type is named, not left to QEMU's guess from the image size.
qemu-system-x86_64 "${accel[@]}" -m 512 -smp 2 -nographic -no-reboot -nic none \
  -kernel "$vmlinuz" -initrd "$tmp/initramfs.cpio" \
  -drive "if=none,id=fd0,format=raw,file=$fd144" -device floppy,unit=0,drive=fd0,drive-type=144 \
  -drive "if=none,id=fd1,format=raw,file=$fd720" -device floppy,unit=1,drive=fd1,drive-type=144 \
  -append "console=ttyS0 panic=-1 quiet loglevel=1 ZEB_REPO=$repo ZEB_BUILD=$build ZEB_FLOPPY=$floppy" \
  -fsdev "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap" \
  -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
  </dev/null >"$console" 2>"$tmp/qemu.err" &
qemu_pid=$!
timed_out=0
while kill -0 "$qemu_pid" 2>/dev/null; do
  if [ $((SECONDS - start)) -ge "$vm_timeout" ]; then
    timed_out=1
    kill "$qemu_pid" 2>/dev/null || true
    break
  fi
  sleep 0.2
done
qemu_rc=0
wait "$qemu_pid" || qemu_rc=$?
qemu_pid=
# The VM's own lines, wherever the firmware's escapes left them on a line
tr -d '\r' <"$console" | sed -n 's/.*\(VMTEST .*\)/\1/p' >"$tmp/console.txt"

if ! grep -aq '^VMTEST boot' "$tmp/console.txt"; then
  [ $timed_out = 1 ] && skipped "the VM did not start within ${vm_timeout}s"
  skipped "qemu could not start the VM (exit $qemu_rc): $(tail -n 3 "$tmp/qemu.err" | tr "\n" " ")"
fi
# The diskette zeb formatted in fd0, checked here: QEMU's controller is no
# judge of its own formats.
formatted_image() {
  fsck.fat -n "$fd144" >"$tmp/fsck.out" 2>&1 || { echo "fsck.fat: $(tail -n 3 "$tmp/fsck.out" | tr '\n' ' ')"; return; }
  # Past the boot sector, two FATs of 9 sectors and the root's 14: data.
  local others
  others=$(tail -c +$((33 * 512 + 1)) "$fd144" | tr -d '\366' | wc -c)
  [ "$others" = 0 ] || echo "$others bytes of the data sectors are not F6h"
}
if grep -aq '^VMTEST ok floppy_format$' "$tmp/console.txt"; then
  why=$(formatted_image)
  if [ -z "$why" ]; then echo "VMTEST ok floppy_format_image"; else echo "VMTEST FAIL floppy_format_image: $why"; fi \
    >>"$tmp/console.txt"
fi
if [ "${ZEB_VM_CONSOLE:-0}" = 1 ]; then
  tr -d '\r' <"$console"
else
  grep -a '^VMTEST \(ok\|FAIL\|skip\) ' "$tmp/console.txt" || true
fi
status=0
if grep -aq '^VMTEST FAIL ' "$tmp/console.txt"; then
  status=1
elif ! grep -aq '^VMTEST done rc=0' "$tmp/console.txt"; then
  status=1
  [ $timed_out = 1 ] && echo "the VM did not finish within ${vm_timeout}s" >&2
  echo "the checks did not run to their end; the console's last lines:" >&2
  tr -d '\r' <"$console" | tail -n 20 >&2
fi
echo "device VM test: $([ $status = 0 ] && echo passed || echo FAILED) in ${SECONDS}s, the VM $((SECONDS - start))s (kernel $kernel_abi)"
exit $status
