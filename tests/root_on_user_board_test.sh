#!/usr/bin/env bash
# Root calls on boards of other users, with the name-service configuration
# naming more sources than the files (`passwd: files systemd`): the call
# acts as the board's owner with the owner's groups, and must not crash
# however the program is linked (a static C library loading the shared
# libnss_systemd into the program crashes it, where that module is
# installed). Run as root, in a mount namespace of its own whose
# /etc/passwd, /etc/group and /etc/nsswitch.conf are this test's: the
# machine's own are never changed.
#   root_on_user_board_test.sh BINARY...
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "root_on_user_board_test.sh: needs root" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
binaries=()
for binary in "$@"; do binaries+=("$(realpath "$binary")"); done

if [ "${SALUTRON_OWN_ETC:-}" != yes ]; then
  SALUTRON_OWN_ETC=yes exec unshare --mount --propagation private -- "$0" "${binaries[@]}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/root-board-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A sysop in the database whose templates only his second group may read,
# and an owner the database does not know.
cp /etc/passwd "$work/passwd"
cp /etc/group "$work/group"
echo 'salusysop:x:4242:4242:board sysop:/nonexistent:/usr/sbin/nologin' >>"$work/passwd"
printf 'salusysop:x:4242:\nsaluart:x:4243:other,salusysop\n' >>"$work/group"
printf 'passwd: files systemd\ngroup: files systemd\nshadow: files\n' >"$work/nsswitch.conf"
for file in passwd group nsswitch.conf; do mount --bind "$work/$file" "/etc/$file"; done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# board OWNER GROUP DISPLAY_GROUP: the example board, its display directory
# readable by DISPLAY_GROUP alone.
board() {
  rm -rf "$work/board"
  cp -r "$top/examples/board" "$work/board"
  chown -R "$1:$2" "$work/board"
  chown "0:$3" "$work/board/display"
  chmod 750 "$work/board/display"
}

run() {  # binary arguments...: status, standard output and error in $work
  local binary=$1
  shift
  status=0
  (cd "$work/board" && "$binary" "$@" <"$work/in" >"$work/out" 2>"$work/err") || status=$?
}

for binary in "${binaries[@]}"; do
  : >"$work/in"
  # The sysop's templates are readable through his second group only.
  board 4242 4242 4243
  run "$binary" NODE1.BBS NODE1.ANS
  [ "$status" -eq 0 ] || fail "$binary, a listed owner: status $status: $(cat "$work/err")"
  [ "$(stat -c %u:%g "$work/board/NODE1.ANS" 2>/dev/null)" = 4242:4242 ] ||
    fail "$binary, a listed owner: NODE1.ANS not made as the owner"
  [ "$(head -c 1 "$work/board/SALUTRON.CFG")" = 1 ] || fail "$binary, a listed owner: count not advanced"

  # An owner the database does not know gets the board's group alone.
  board 4244 4244 4244
  run "$binary" NODE1.BBS NODE1.ANS
  [ "$status" -eq 0 ] || fail "$binary, an unlisted owner: status $status: $(cat "$work/err")"
  board 4244 4244 4243
  run "$binary" NODE1.BBS NODE1.ANS
  [ "$status" -ne 0 ] && [ "$status" -lt 128 ] ||
    fail "$binary, an unlisted owner: status $status, reading a group's templates not his"

  # A link on the board whose owner the database does not know: the call
  # names him by his number in the refusal, and a static program asks no
  # library that would load a shared module for the name.
  board 4242 4242 4243
  ln -s SALUTRON.CFG "$work/board/NODE1.BBS"
  chown -h 4245:4245 "$work/board/NODE1.BBS"
  run "$binary" NODE1.BBS NODE1.ANS
  [ "$status" -eq 70 ] && grep -q NODE1.BBS "$work/err" ||
    fail "$binary, a link of an unlisted owner: status $status, not its refusal: $(cat "$work/err")"

  # The set-up, as root in the sysop's directory.
  board 4242 4242 4243
  rm "$work/board/SALUTRON.CFG"
  printf '5\r09:00\rDISPLAY\r' >"$work/in"
  run "$binary" /INIT
  [ "$status" -eq 0 ] || fail "$binary /INIT: status $status: $(cat "$work/err")"
  [ "$(stat -c %u:%g "$work/board/SALUTRON.CFG" 2>/dev/null)" = 4242:4242 ] ||
    fail "$binary /INIT: SALUTRON.CFG not made as the owner"
done
if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "root on users' boards: ${#binaries[@]} builds passed"
