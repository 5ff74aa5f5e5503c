#!/usr/bin/env bash
# The group's board where the kernel protects sticky directories, as
# systemd sets it up (fs.protected_regular=2: no O_CREAT on another's file in
# a sticky group-writable directory; fs.protected_symlinks=1: no link of
# another followed there): the other users' and group board tests, and the
# logon script's, run once so. Root only; the settings found are put back.
#   protected_sticky_test.sh E2E_TESTS SALUTRON_BINARY
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
e2e=$1
binary=$2
if [ "$(id -u)" -ne 0 ] || ! [ -w /proc/sys/fs/protected_regular ]; then
  echo "skipped: needs root and a writable /proc/sys/fs"
  exit 77
fi
# One run at a time on the machine (the asan and default builds' runs come
# side by side): another's run would read this one's settings as those to
# put back.
exec 9>/run/lock/salutron-protected-sticky.lock
flock -w 600 9 || { echo "another run kept /run/lock/salutron-protected-sticky.lock" >&2; exit 1; }
# The machine's own settings are kept in a file while a run has them
# changed: a run killed before it put them back (SIGKILL skips the trap)
# leaves them for the next run to put back, rather than its own as found.
saved=/run/lock/salutron-protected-sticky.saved
if ! [ -s "$saved" ]; then
  printf '%s %s\n' "$(cat /proc/sys/fs/protected_regular)" "$(cat /proc/sys/fs/protected_symlinks)" >"$saved.new"
  mv "$saved.new" "$saved"
fi
read -r regular symlinks <"$saved"
trap 'echo "$regular" >/proc/sys/fs/protected_regular; echo "$symlinks" >/proc/sys/fs/protected_symlinks; rm -f "$saved"' EXIT
echo 2 >/proc/sys/fs/protected_regular
echo 1 >/proc/sys/fs/protected_symlinks
"$e2e" --gtest_filter='OtherUsersTest.*:SharedBoardTest.GroupSharedBoard*:*CallOnAGroupBoard*'
"$top/tests/logon_script_test.sh" "$binary"
