#!/usr/bin/env bash
# Calls in 2040 on boards on two loop-mounted ext4 file systems: one with
# 256-byte inodes, which keeps the date the call gives the configuration
# and counts on, and one with 128-byte inodes, whose dates end in January
# 2038: there each call says so on standard error, once, naming the file
# and the cure, and still succeeds. Root only: it mounts, in a mount
# namespace of its own.
#   dates_past_2038_test.sh BINARY
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "dates_past_2038_test.sh: needs root" >&2; exit 1; }
binary=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${SALUTRON_OWN_MOUNTS:-}" != yes ]; then
  SALUTRON_OWN_MOUNTS=yes exec unshare --mount --propagation private -- "$0" "$binary"
fi
. "$top/testing/preload/fake_clock.sh" "$binary"
work=$(mktemp -d "${TMPDIR:-/tmp}/dates-2038-XXXXXX")
trap 'umount "$work"/mnt-* 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

call() {  # board time: status, standard error and the stored number
  status=0
  (cd "$1" && TZ=UTC NO_FAKE_STAT=1 LD_PRELOAD=$fake_clock FAKETIME="@$2" "$binary" NODE1.BBS NODE1.ANS \
    </dev/null >"$work/out" 2>"$work/err") || status=$?
  number=$(head -n 1 "$1/SALUTRON.CFG" | tr -d '\r')
}

for inode in 256 128; do
  image=$work/ext4-$inode.img
  mnt=$work/mnt-$inode
  truncate -s 16M "$image"
  mkfs.ext4 -q -F -I "$inode" "$image" >/dev/null 2>&1
  mkdir "$mnt"
  mount -o loop "$image" "$mnt"
  cp -r "$top/examples/board" "$mnt/board"
  board=$mnt/board
  call "$board" '2040-06-01 10:00:00'
  first=$number
  call "$board" '2040-06-01 10:05:00'
  [ "$status" -eq 0 ] || fail "ext4 -I $inode: status $status"
  if [ "$inode" = 256 ]; then
    [ ! -s "$work/err" ] || fail "ext4 -I 256: standard error: $(cat "$work/err")"
    [ "$first $number" = "1 2" ] || fail "ext4 -I 256: numbers $first, $number; wanted 1, 2"
    [ "$(TZ=UTC date -r "$board/SALUTRON.CFG" '+%F %H:%M')" = '2040-06-01 10:05' ] ||
      fail "ext4 -I 256: dated $(TZ=UTC date -r "$board/SALUTRON.CFG")"
  else
    expected="salutron: $board/SALUTRON.CFG: the file system kept the date 2038-01-19 03:14:07 for 2040-06-01 10:05:00, so each call counts as the first of a new day; move the board to a file system with dates past 2038 (ext4 with 256-byte inodes, XFS with bigtime)"
    [ "$(cat "$work/err")" = "$expected" ] || fail "ext4 -I 128: standard error: $(cat "$work/err")"
    [ "$number" = 1 ] || fail "ext4 -I 128: number $number"
    grep -q '1st' "$board/NODE1.BBS" || fail "ext4 -I 128: the screen lacks 1st"
  fi
done
if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "dates past 2038: kept on ext4 with 256-byte inodes, reported with 128-byte ones"
