#!/usr/bin/env bash
# Two builds of the program (another compiler and C++ library) make the same
# calls alike: for each stored number, the same board files, standard
# output, standard error and status. The numbers are the hard ones to read
# and write: fractions, exponents of both letters, the largest and smallest
# doubles, past 2^53, and the ones that fail.
#   same_digits_test.sh BINARY OTHER_BINARY
set -euo pipefail
one=$(realpath "$1")
other=$(realpath "$2")
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/testing/preload/fake_clock.sh" "$one"
work=$(mktemp -d "${TMPDIR:-/tmp}/same-digits-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

numbers=(
  '23' '2.5' '0.1' '.000001' '9007199254740992' '9007199254740993' '1E16' '1e15'
  '1.5D+300' '123456789012345678901234' '1.7976931348623157E+308' '1.7976931348623159E+308'
  '4.9E-324' '2.4703282292062328E-324' '1e-400' '1E400' '32767%' '40000%' '&H7FFF' '-0'
  ' 1 2 3' '99999999999999999' '0.30000000000000004' '1.23456789012345678E-5'
)

call() {  # binary directory
  local status=0
  (cd "$2" && TZ=UTC NO_FAKE_STAT=1 LD_PRELOAD=$fake_clock FAKETIME='@2026-06-01 13:05:00' "$1" NODE.BBS NODE.ANS \
    </dev/null >out 2>err) || status=$?
  echo "$status" >"$2/status"
}

for number in "${numbers[@]}"; do
  # Each build's call on a board at the same path, since a failure's line
  # names the board's files; the board then moved aside for the comparison.
  for build in one other; do
    board=$work/board
    rm -rf "$board" "${work:?}/$build"
    cp -r "$top/examples/board" "$board"
    printf '%s\r\n00:00\r\nDISPLAY\\\r\n' "$number" >"$board/SALUTRON.CFG"
    # Dated the same day, earlier: the count goes on from the stored number.
    touch -d '2026-06-01 08:00:00' "$board/SALUTRON.CFG"
    if [ $build = one ]; then call "$one" "$board"; else call "$other" "$board"; fi
    mv "$board" "$work/$build"
  done
  for file in out err status SALUTRON.CFG NODE.BBS NODE.ANS; do
    [ -e "$work/one/$file" ] || [ -e "$work/other/$file" ] || continue  # neither made it
    if ! cmp -s "$work/one/$file" "$work/other/$file"; then
      echo "FAIL: stored number '$number': $file differs" >&2
      diff <(cat -A "$work/one/$file" 2>&1) <(cat -A "$work/other/$file" 2>&1) | head -5 >&2 || true
      failures=$((failures + 1))
    fi
  done
done
if [ "$failures" -ne 0 ]; then
  echo "$failures differences" >&2
  exit 1
fi
echo "${#numbers[@]} stored numbers: the same calls from both builds"
