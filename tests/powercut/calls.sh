#!/bin/sh
# The calls the power-cut guest makes, on two boards of one disk:
#   private  the sysop's own (755): the owner's and root's calls commit by
#            renaming a new file in
#   group    a group's (sysop:board 3775, SALUTRON.CFG 664): the sysop's
#            calls rename a new file in that must get the group's mode, a
#            member's calls rewrite the file in place
# Each board starts with a first /INIT, counts over 9 -> 10 and, after a
# second /INIT, over 99 -> 100; then the clock moves to a new day (101 -> 1).
# After each call that exits 0, its record goes to the board's sector of the
# raw area (slot 0 and 1 past the first sector given).
#   calls.sh MOUNT AREA
top=$1
area=$2
failed=0
sysop="1000 1000 1000,1100"
member="1001 1001 1001,1100"
root="0 0 0"

# as WHO BOARD SLOT SCREEN COMMAND...: runs a call, and marks it when it exits 0.
as() {
  who=$1 board=$2 slot=$3 screen=$4
  shift 4
  eval "seq=\${seq_$slot:-0}"
  # shellcheck disable=SC2086
  if (cd "$top/$board" && /bin/guest_tool as $who "$@"); then
    number=-
    [ "$screen" = - ] || number=$(head -n 1 "$top/$board/$screen" | tr -dc 0-9)
    /bin/guest_tool mark /dev/vda $((area + slot)) "$seq" "$top/$board" "$number"
    eval "seq_$slot=$((seq + 1))"
  else
    echo "POWERCUT-CALL-FAILED $board $* ($?)"
    failed=$((failed + 1))
  fi
}
init() {  # WHO BOARD SLOT COUNT
  printf '%s\r\n09:00\r\nDISPLAY\\\r\n' "$4" >/tmp/answers
  as "$1" "$2" "$3" - /bin/salutron /INIT </tmp/answers
}
call() {  # WHO BOARD SLOT SCREEN
  as "$1" "$2" "$3" "$4" /bin/salutron "$4" "${4%.BBS}.ANS" </dev/null >/dev/null
}
board() {  # NAME OWNER GROUP MODE
  mkdir -p "$top/$1/display"
  printf '@NUMBER@\r\n' >"$top/$1/display/SALUTRON.bbs"
  printf '\033[1m@NUMBER@\033[0m\r\n' >"$top/$1/display/SALUTRON.ans"
  chown -R "$2:$3" "$top/$1"
  chmod "$4" "$top/$1"
  chmod 2775 "$top/$1/display"
}

date -s '2030-05-01 10:00:00' >/dev/null
board private 1000 1000 755
board group 1000 1100 3775
sync

init "$sysop" private 0 7
for _ in 1 2 3 4; do call "$sysop" private 0 NODE1.BBS; done
call "$root" private 0 NODE3.BBS
init "$sysop" private 0 97
for _ in 1 2 3 4; do call "$sysop" private 0 NODE1.BBS; done

init "$sysop" group 1 7
call "$sysop" group 1 NODE1.BBS
for _ in 1 2 3; do call "$member" group 1 NODE2.BBS; done
call "$sysop" group 1 NODE1.BBS
init "$sysop" group 1 97
for _ in 1 2 3 4; do call "$member" group 1 NODE2.BBS; done

date -s '2030-05-02 08:00:00' >/dev/null
call "$sysop" private 0 NODE1.BBS
call "$root" private 0 NODE3.BBS
call "$member" group 1 NODE2.BBS
call "$sysop" group 1 NODE1.BBS
call "$member" group 1 NODE2.BBS
exit "$failed"
