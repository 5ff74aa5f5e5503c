#!/usr/bin/env bash
# The install step while another process holds the package manager's lock,
# as unattended upgrades do on a fresh machine: it waits for the lock,
# saying so, and installs once the holder lets go; a holder that keeps the
# lock past the bound fails it with a line that names the holder. Needs root
# and the Debian archive; installs nothing new (the package asked for is
# installed already).
#   install_packages_test.sh
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "install_packages_test.sh: needs root" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/install-packages-XXXXXX")
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Holds an fcntl write lock on dpkg's front-end lock, as apt and dpkg take
# it, for $1 seconds; returns once the lock is held.
holdTheLock() {
  perl -MFile::FcntlLock -e '
    open(my $f, "+<", "/var/lib/dpkg/lock-frontend") or die "open: $!";
    my $lock = File::FcntlLock->new(l_type => F_WRLCK);
    $lock->lock($f, F_SETLKW) or die "lock: $!";
    open(my $ready, ">", $ARGV[1]) or die; close($ready);
    sleep($ARGV[0]);' "$1" "$work/held" &
  holder=$!
  until [ -e "$work/held" ]; do
    kill -0 "$holder" 2>/dev/null || { echo "the lock could not be held" >&2; exit 1; }
    sleep 0.1
  done
  rm -f "$work/held"
}

# Waited for, then installed.
holdTheLock 4
start=$SECONDS
status=0
"$top/scripts/install-packages" libfile-fcntllock-perl >"$work/out" 2>&1 || status=$?
took=$((SECONDS - start))
wait "$holder" || true
holder=
[ "$status" -eq 0 ] || fail "install with the lock held for 4 s ended with $status: $(cat "$work/out")"
grep -q "waiting up to 900 s for the package manager's lock, held by pid" "$work/out" \
  || fail "no line said that the install waits for the lock: $(cat "$work/out")"
[ "$took" -ge 3 ] || fail "the install ended after ${took} s, before the lock was let go"

# Held past the bound: a failure that says so, and no wait beyond it.
holdTheLock 30
start=$SECONDS
status=0
SALUTRON_APT_WAIT=2 "$top/scripts/install-packages" libfile-fcntllock-perl >"$work/out" 2>&1 || status=$?
took=$((SECONDS - start))
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
holder=
[ "$status" -ne 0 ] || fail "install with the lock held past the bound succeeded"
grep -q "lock was still held by pid [0-9]* after 2 s; install by hand: libfile-fcntllock-perl" "$work/out" \
  || fail "the failure did not name the holder and the bound: $(cat "$work/out")"
[ "$took" -le 10 ] || fail "the install waited ${took} s with a bound of 2 s"

[ "$failures" -eq 0 ] || exit 1
echo "install step: waits for the package manager's lock, and fails past its bound"
