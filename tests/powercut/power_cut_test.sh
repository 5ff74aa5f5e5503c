#!/usr/bin/env bash
# Power cuts: a QEMU guest (Debian's kernel, a busybox initramfs, the
# statically linked program) makes calls on two boards of a disk whose every
# write, flush and FUA mark QEMU's blklogwrites driver logs. The log is then
# replayed onto copies of the starting disk: up to each flush, up to each
# write, and up to each flush plus subsets of the writes after it, which is
# what a cut can leave. Every such state is mounted (the kernel replays the
# file system's journal; ext4 without one is first put right by fsck -fy,
# as its boot would), then checked with fsck, and each board compared with
# the calls the guest had reported by then (calls.sh): SALUTRON.CFG must be
# the file the last reported call left or the one the next call left, as a
# text file reads (00h dropped, nothing from the first 1Ah on), with its
# owner, group and mode, dated its day or one from which the next call
# counts the same; so no reported number is lost and the count never goes
# back. At most one hidden new file may stand in a board. A state that
# fails is named, with its file's bytes and the two it may be.
# Root only (it mounts, in a mount namespace of its own); installs its
# packages when missing. Ends every guest and loop device it starts.
#   tests/powercut/power_cut_test.sh STATIC_BINARY [FILESYSTEM...]
# FILESYSTEM: ext4, ext4-nojournal, xfs, btrfs; by default all four.
# POWERCUT_JOBS (default 8) states are checked at once; POWERCUT_SHOWN
# (default 12) failures are shown for each file system; POWERCUT_KEEP=DIR
# keeps there the disk of each state that failed, as it was before fsck,
# with the starting disk, the log and the plan of states.
set -euo pipefail
usage="usage: power_cut_test.sh STATIC_BINARY [ext4|ext4-nojournal|xfs|btrfs...]"
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "power_cut_test.sh: needs root (it mounts each state)" >&2; exit 1; }
binary=$(realpath "$1")
shift
systems=("$@")
[ ${#systems[@]} -gt 0 ] || systems=(ext4 ext4-nojournal xfs btrfs)
here=$(cd "$(dirname "$0")" && pwd)
file "$binary" | grep -q 'statically linked' || { echo "$binary: not statically linked (cmake --preset static)" >&2; exit 2; }

packages=()
need() { command -v "$1" >/dev/null 2>&1 || packages+=("$2"); }
need qemu-system-x86_64 qemu-system-x86
need qemu-img qemu-utils
need mkfs.ext4 e2fsprogs
need mkfs.xfs xfsprogs
need mkfs.btrfs btrfs-progs
need g++ g++
[ -x /bin/busybox ] && file /bin/busybox | grep -q 'statically linked' || packages+=(busybox-static)
ls /boot/vmlinuz-* >/dev/null 2>&1 || packages+=(linux-image-amd64)
[ ${#packages[@]} -eq 0 ] || "$here/../../scripts/install-packages" "${packages[@]}"

if [ "${SALUTRON_OWN_MOUNTS:-}" != yes ]; then
  SALUTRON_OWN_MOUNTS=yes exec unshare --mount --propagation private -- "$0" "$binary" "${systems[@]}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/power-cut-XXXXXX")
guest=
cleanup() {
  [ -z "$guest" ] || kill "$guest" 2>/dev/null || true
  [ -z "$guest" ] || wait "$guest" 2>/dev/null || true
  for mnt in "$work"/states/*/mnt; do mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"; done
  for image in "$work"/states/*/disk.img; do
    [ -e "$image" ] || continue
    losetup -j "$image" -O NAME -n 2>/dev/null | while read -r loop; do losetup -d "$loop"; done
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The replayer and the guest's helper.
g++ -std=c++20 -O2 -Wall -Wextra -o "$work/replay" "$here/replay.cpp"
g++ -std=c++20 -O2 -static -Wall -Wextra -o "$work/guest_tool" "$here/guest_tool.cpp"

# The guest's kernel and initramfs: busybox, the program, the helper, the
# calls, two users and the modules for a virtio disk and each file system.
kernel=$(ls /boot/vmlinuz-* | sort -V | tail -n 1)
release=${kernel#/boot/vmlinuz-}
root=$work/initramfs
mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,modules}
cp /bin/busybox "$root/bin/busybox"
for applet in $(/bin/busybox --list); do [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"; done
cp "$binary" "$root/bin/salutron"
cp "$work/guest_tool" "$root/bin/guest_tool"
cp "$here/guest_init.sh" "$root/init"
cp "$here/calls.sh" "$root/calls.sh"
chmod 755 "$root/init" "$root/calls.sh"
printf 'root:x:0:0:root:/:/bin/sh\nsysop:x:1000:1000:sysop:/:/bin/sh\nmember:x:1001:1001:member:/:/bin/sh\n' \
  >"$root/etc/passwd"
printf 'root:x:0:\nsysop:x:1000:\nmember:x:1001:\nboard:x:1100:sysop,member\n' >"$root/etc/group"
for module in virtio_pci virtio_blk ext4 xfs btrfs; do
  modprobe -S "$release" --show-depends "$module" | awk '$1 == "insmod" { print $2 }'
done | awk '!seen[$0]++' | while read -r path; do
  name=$(basename "$path")
  case $path in
    *.ko.xz) xz -dc "$path" >"$root/modules/${name%.xz}"; name=${name%.xz} ;;
    *.ko.zst) zstd -qdc "$path" >"$root/modules/${name%.zst}"; name=${name%.zst} ;;
    *) cp "$path" "$root/modules/$name" ;;
  esac
  echo "$name" >>"$root/modules/order"
done
(cd "$root" && find . | /bin/busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$work/initramfs.gz"

# check_state FILESYSTEM NAME INDICES: one state, replayed, mounted and compared.
check_state() {
  local fs=$1 name=$2 indices=$3
  local dir=$work/states/$name
  mkdir -p "$dir/mnt"
  local image=$dir/disk.img problems=() fixed=
  cp --sparse=always "$work/base.img" "$image"
  "$work/replay" apply "$work/log.img" "$image" "$indices"
  if [ "$fs" = ext4-nojournal ]; then
    # No journal: the boot's fsck puts the file system right before it is mounted.
    local status=0
    e2fsck -fy "$image" >"$dir/fsck-before" 2>&1 || status=$?
    [ "$status" -le 1 ] || problems+=("e2fsck -fy exited $status: $(grep -v '^e2fsck' "$dir/fsck-before" | head -n 5 | tr '\n' ' ')")
    [ "$status" -eq 0 ] || fixed=yes
  fi
  local options=loop
  [ "$fs" != xfs ] || options=loop,nouuid
  if ! mount -o "$options" "$image" "$dir/mnt" 2>"$dir/mount"; then
    problems+=("mount failed: $(cat "$dir/mount")")
  else
    local slot board
    for slot in 0 1; do
      board=$([ "$slot" = 0 ] && echo private || echo group)
      compare_board "$slot" "$board" "$dir/mnt/$board" "$image"
    done
    umount "$dir/mnt"
    local status=0
    case $fs in
      ext4*) e2fsck -fn "$image" >"$dir/fsck" 2>&1 || status=$? ;;
      xfs) xfs_repair -n "$image" >"$dir/fsck" 2>&1 || status=$? ;;
      btrfs) btrfs check "$image" >"$dir/fsck" 2>&1 || status=$? ;;
    esac
    [ "$status" -eq 0 ] || problems+=("fsck found errors (status $status): $(grep -iv -e '^e2fsck' -e '^Phase' -e '^ *-' "$dir/fsck" | head -n 5 | tr '\n' ' ')")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok $name${fixed:+ fsck-fixed}"
  else
    local problem
    for problem in "${problems[@]}"; do echo "FAIL $name: $problem"; done
    if [ -n "${POWERCUT_KEEP:-}" ]; then
      cp --sparse=always "$work/base.img" "$POWERCUT_KEEP/$fs-$name.img"
      "$work/replay" apply "$work/log.img" "$POWERCUT_KEEP/$fs-$name.img" "$indices"
      cp "$dir"/fsck* "$POWERCUT_KEEP/" 2>/dev/null || true
    fi
  fi
  rm -rf "$dir"
}

# describe FILE: "missing", or its mode, owner, group, day and bytes in hex.
describe() {
  if [ ! -e "$1" ]; then echo missing; return; fi
  local mode uid gid mtime
  read -r mode uid gid mtime < <(stat -c '%a %u %g %Y' "$1")
  printf 'mode=%04o uid=%s gid=%s day=%s bytes=%s\n' "0$mode" "$uid" "$gid" $((mtime / 86400)) \
    "$(od -An -v -tx1 "$1" | tr -d ' \n')"
}

# The record a call's mark holds, in describe's form.
recorded() {
  local record=$1
  case $record in *missing*) echo missing; return ;; esac
  local mode uid gid mtime bytes
  mode=$(sed -n 's/.* mode=\([0-7]*\).*/\1/p' <<<"$record")
  uid=$(sed -n 's/.* uid=\([0-9]*\).*/\1/p' <<<"$record")
  gid=$(sed -n 's/.* gid=\([0-9]*\).*/\1/p' <<<"$record")
  mtime=$(sed -n 's/.* mtime=\([0-9]*\).*/\1/p' <<<"$record")
  bytes=$(sed -n 's/.* bytes=\([0-9a-f]*\).*/\1/p' <<<"$record")
  printf 'mode=%s uid=%s gid=%s day=%s bytes=%s\n' "$mode" "$uid" "$gid" $((mtime / 86400)) "$bytes"
}

# shown HEX: the bytes, with CR, LF, NUL and 1Ah spelled out.
shown() {
  local text=${1#*bytes=}
  [ "$text" != "$1" ] || { echo "$1"; return; }
  local escaped
  escaped=$(sed 's/../\\x&/g' <<<"$text")
  # shellcheck disable=SC2059
  echo "${1%%bytes=*}\"$(printf "$escaped" | od -An -c -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')\""
}

# field NAME DESCRIPTION: one field of describe's form.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

# as_read HEX: the bytes as a text file reads: 00h dropped, nothing from
# the first 1Ah on.
as_read() { sed 's/../&\n/g' <<<"$1" | grep -v -x -e 00 -e '' | sed '/^1a$/,$d' | tr -d '\n'; }

# following COUNT-HEX DAY TODAY: the number the next call on TODAY gives
# after a file of these bytes dated DAY: 1 on a later day.
following() {
  local first
  first=$(sed 's/0d0a.*//' <<<"$1" | sed 's/../\\x&/g')
  # shellcheck disable=SC2059
  first=$(printf "$first" | tr -dc 0-9)
  if [ "$2" -lt "$3" ]; then echo 1; else echo $((10#${first:-0} + 1)); fi
}

# matches STATE WANTED TODAY: whether the state's file is the wanted one as
# it reads, with its owner, group and mode, and dated its day or a day
# from which the next call counts the same (a rewrite in place is dated by
# its write before its date reaches the medium: new bytes on the old day,
# until the call's sync, give the next call what the old file does).
matches() {
  [ "$1" = "$2" ] && return 0
  case "$1 $2" in *missing*) return 1 ;; esac
  local f
  for f in mode uid gid; do [ "$(field "$f" "$1")" = "$(field "$f" "$2")" ] || return 1; done
  local got wanted
  got=$(as_read "$(field bytes "$1")")
  wanted=$(as_read "$(field bytes "$2")")
  [ "$got" = "$wanted" ] || return 1
  [ "$(field day "$1")" = "$(field day "$2")" ] && return 0
  local one
  for one in "${wanted_all[@]}"; do
    [ "$one" = missing ] && continue
    [ "$(following "$got" "$(field day "$1")" "$3")" = "$(following "$(as_read "$(field bytes "$one")")" \
      "$(field day "$one")" "$3")" ] && return 0
  done
  return 1
}

# compare_board SLOT NAME DIRECTORY IMAGE: the board's SALUTRON.CFG against
# the call last reported on the state's disk and the next one.
compare_board() {
  local slot=$1 board=$2 directory=$3 image=$4
  local mark seq now wanted=() record
  mark=$(dd if="$image" bs=512 skip=$((area + slot)) count=1 2>/dev/null | tr -d '\0')
  now=$(describe "$directory/SALUTRON.CFG")
  if [ -z "$mark" ]; then
    wanted=(missing "$(recorded "$(grep -m 1 "^$slot seq=0 " "$work/records" || true)")")
    seq=none
  else
    seq=$(sed -n 's/^seq=\([0-9]*\).*/\1/p' <<<"$mark")
    wanted=("$(recorded "$mark")")
    record=$(grep -m 1 "^$slot seq=$((seq + 1)) " "$work/records" || true)
    [ -z "$record" ] || wanted+=("$(recorded "$record")")
  fi
  local ok= one today wanted_all=("${wanted[@]}")
  today=$(field day "${wanted[-1]}")
  for one in "${wanted[@]}"; do matches "$now" "$one" "${today:-0}" && ok=yes; done
  if [ -z "$ok" ]; then
    local number=${mark#*number=}
    problems+=("$board board (last reported: call $seq, number ${number%% *}): SALUTRON.CFG is $(shown "$now"); wanted $(for one in "${wanted[@]}"; do printf '%s or ' "$(shown "$one")"; done | sed 's/ or $//')")
  fi
  local hidden
  hidden=$(find "$directory" -maxdepth 1 -name '.SALUTRON.CFG.*.new' 2>/dev/null | wc -l)
  [ "$hidden" -le 1 ] || problems+=("$board board: $hidden hidden new files left")
}
export -f check_state describe recorded shown compare_board field as_read following matches
export work

failures=0
for fs in "${systems[@]}"; do
  start=$SECONDS
  disk=$work/disk.img
  rm -f "$disk" "$work/log.img"
  case $fs in
    ext4) size=$((32 << 20)); truncate -s $((size + (1 << 20))) "$disk"
      mkfs.ext4 -q -F "$disk" $((size / 1024))k ;;
    ext4-nojournal) size=$((32 << 20)); truncate -s $((size + (1 << 20))) "$disk"
      mkfs.ext4 -q -F -O ^has_journal "$disk" $((size / 1024))k ;;
    xfs) size=$((300 << 20)); truncate -s $((size + (1 << 20))) "$disk"
      mkfs.xfs -q -f -d size=$size "$disk" ;;
    btrfs) size=$((128 << 20)); truncate -s $((size + (1 << 20))) "$disk"
      mkfs.btrfs -q -f -b $size "$disk" >/dev/null ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  area=$((size / 512))
  export area
  cp --sparse=always "$disk" "$work/base.img"
  truncate -s 512M "$work/log.img"
  mount_type=${fs%-nojournal}
  qemu-system-x86_64 -accel tcg -cpu max -m 512 -nodefaults -no-reboot -display none \
    -serial "file:$work/console-$fs.log" -kernel "$kernel" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 panic=-1 quiet salutron.fs=$mount_type salutron.area=$area" \
    -blockdev "driver=file,filename=$disk,node-name=disk" \
    -blockdev "driver=file,filename=$work/log.img,node-name=log" \
    -blockdev "driver=blklogwrites,node-name=logged,file=disk,log=log" \
    -device virtio-blk-pci,drive=logged &
  guest=$!
  waited=0
  while kill -0 "$guest" 2>/dev/null && [ $waited -lt 600 ]; do sleep 1; waited=$((waited + 1)); done
  if kill -0 "$guest" 2>/dev/null; then
    kill "$guest"
    echo "FAIL $fs: the guest did not end within 600 s" >&2
  fi
  wait "$guest" || true
  guest=
  ran=$SECONDS
  if ! grep -q 'POWERCUT-CALLS-STATUS 0' "$work/console-$fs.log"; then
    echo "FAIL $fs: the guest's calls did not all succeed; its console:" >&2
    tail -n 30 "$work/console-$fs.log" >&2
    failures=$((failures + 1))
    continue
  fi
  "$work/replay" area "$work/log.img" "$area" 2 | awk '{ $1 = ""; sub(/^ /, ""); print }' >"$work/records"
  # Without a journal, ext4 keeps no order among its writes between two
  # flushes, and its fsync of a directory whose entries alone changed
  # issues no flush: there the writes are replayed in the order issued.
  order=
  [ "$fs" != ext4-nojournal ] || order=in-order
  "$work/replay" plan "$work/log.img" $order >"$work/plan"
  # shellcheck disable=SC2016
  xargs -P "${POWERCUT_JOBS:-8}" -L 1 bash -c 'check_state "$0" "$1" "$2"' "$fs" <"$work/plan" >"$work/results-$fs"
  total=$(wc -l <"$work/plan")
  flushes=$("$work/replay" entries "$work/log.img" | grep -c ' flush ' || true)
  bad=$(awk '/^FAIL/ { print $2 }' "$work/results-$fs" | sort -u | wc -l)
  fixes=$(grep -c 'fsck-fixed' "$work/results-$fs" || true)
  calls=$(wc -l <"$work/records")
  echo "$fs: $calls calls reported, $total states (up to each of $flushes flushes and $(grep -c '^write' "$work/plan") writes, $(grep -c '^subset' "$work/plan") subsets after a flush), $bad failed$([ "$fixes" -eq 0 ] || echo ", $fixes put right by fsck -fy first"); guest $((ran - start)) s, replay $((SECONDS - ran)) s"
  if [ "$bad" -gt 0 ] && [ -n "${POWERCUT_KEEP:-}" ]; then
    cp --sparse=always "$work/base.img" "$POWERCUT_KEEP/$fs-base.img"
    cp --sparse=always "$work/log.img" "$POWERCUT_KEEP/$fs-log.img"
    cp "$work/plan" "$POWERCUT_KEEP/$fs-plan"
  fi
  if [ "$bad" -gt 0 ]; then
    awk -v fs="$fs" -v most="${POWERCUT_SHOWN:-12}" '/^FAIL/ && shown++ < most { sub(/^FAIL /, "FAIL " fs " "); print }' \
      "$work/results-$fs" >&2
    failures=$((failures + bad))
  fi
done
if [ "$failures" -gt 0 ]; then
  echo "power cuts: $failures states failed (write-N: the log's entries up to N; flush-N: those before the flush N; subset-N-M: those and, of the writes after the flush N, the bits of M)" >&2
  exit 1
fi
echo "power cuts: every state old or new on ${systems[*]}"
