#!/usr/bin/env bash
# One node of a board: CALLS calls into NAME.BBS and NAME.ANS in BOARD, one
# line per call appended to RECORD: the exit status, the number shown, and
# the report of a failure. With CALLS 0 it calls until the file STOP exists.
#   node.sh BINARY BOARD NAME CALLS RECORD [STOP]
set -u
binary=$1 board=$2 name=$3 calls=$4 record=$5 stop=${6:-}
cd "$board" || exit 1
call=0
while { [ "$calls" -eq 0 ] && [ ! -e "$stop" ]; } || [ "$call" -lt "$calls" ]; do
  call=$((call + 1))
  shown=$("$binary" "$name.BBS" "$name.ANS" </dev/null 2>&1)
  status=$?
  number=-
  [ "$status" -eq 0 ] && number=$(tr -dc 0-9 <"$name.BBS")
  echo "$status $number $(printf '%s' "$shown" | tr -d '\r\n')" >>"$record"
done
