#!/usr/bin/env bash
# End-to-end test of examples/logon.sh and examples/door.sh with the built
# binary: the screen that fits the caller, a failure logged without holding
# the logon (also at a terminal), the door's screen over a terminal byte for
# byte, and several nodes sharing one board.
#   logon_script_test.sh SALUTRON_BINARY
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export SALUTRON=$(realpath "$1")
logon=$top/examples/logon.sh
door=$top/examples/door.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/logon-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

newBoard() {
  rm -rf "$work/board"
  cp -r "$top/examples/board" "$work/board"
}

# A clock frozen in the past: the configuration's own date is later, and a
# date in the future counts on, so the count goes on from the example's 0 and
# the screens are known exactly. The file times are the real ones, as the
# run itself dates its rewrite with the faked clock.
# Only the program preloads the fake clock (SALUTRON_FAKE_CLOCK names the
# target's, for a cross build): the script's own tools are the host's, which
# a target's library would only make complain on the caller's screen.
. "$top/testing/preload/fake_clock.sh" "$SALUTRON"
cat >"$work/salutron-at1305" <<EOF
#!/bin/sh
LD_PRELOAD='$fake_clock' FAKETIME='@2020-01-01 13:05:00' NO_FAKE_STAT=1 exec "$SALUTRON" "\$@"
EOF
chmod +x "$work/salutron-at1305"
at1305() { SALUTRON="$work/salutron-at1305" "$@"; }

newBoard
at1305 sh "$logon" "$work/board" 1 ansi >"$work/ansi.out"
cmp -s "$work/ansi.out" "$work/board/NODE1.ANS" || fail "ansi caller did not get NODE1.ANS"
grep -q $'\e\\[' "$work/ansi.out" || fail "colour screen holds no escape sequence"
grep -q 'Good afternoon' "$work/ansi.out" || fail "colour screen lacks the greeting"
grep -q 'You are our .*1st.* caller today. It is now .*1:05 pm' "$work/ansi.out" \
  || fail "colour screen lacks the number or the time"

at1305 sh "$logon" "$work/board" 1 plain >"$work/plain.out"
cmp -s "$work/plain.out" "$work/board/NODE1.BBS" || fail "plain caller did not get NODE1.BBS"
grep -q $'\e' "$work/plain.out" && fail "plain screen holds an escape byte"
grep -q 'You are our 2nd caller today. It is now 1:05 pm.' "$work/plain.out" \
  || fail "second call is not the 2nd caller: $(tr -d '\r' <"$work/plain.out")"
[ -e "$work/board/salutron.log" ] && fail "a good call wrote the log"

# A plain caller whose connection is the terminal: the call itself sends
# nothing there (no clearing, no cursor moves), only the screen arrives.
TERM=xterm at1305 timeout 20 script -qec "sh '$logon' '$work/board' 1 plain" /dev/null </dev/null >"$work/tty-plain.out" \
  || fail "the plain call at a terminal failed"
grep -q $'\e' "$work/tty-plain.out" && fail "a plain caller's terminal got an escape: $(cat -v "$work/tty-plain.out")"
[ "$(tr -d '\r' <"$work/tty-plain.out")" = "$(tr -d '\r' <"$work/board/NODE1.BBS")" ] \
  || fail "a plain caller's terminal got more than the screen: $(cat -v "$work/tty-plain.out")"

# A mistyped board: each script says so in one plain line on standard
# error, shows the caller nothing and lets the logon go on.
for script in "$logon" "$door"; do
  name=${script##*/}
  status=0
  sh "$script" "$work/no-such-board" 1 ansi >"$work/mistyped.out" 2>"$work/mistyped.err" || status=$?
  [ "$status" -eq 0 ] || fail "$name on a mistyped board ended with $status"
  [ -s "$work/mistyped.out" ] && fail "$name on a mistyped board showed: $(cat -v "$work/mistyped.out")"
  [ "$(cat "$work/mistyped.err")" = "$name: $work/no-such-board: no board directory to enter (BOARD is the directory that holds SALUTRON.CFG)" ] \
    || fail "$name on a mistyped board said: $(cat "$work/mistyped.err")"
done

# A board without SALUTRON.CFG: nothing shown, the failure logged, exit 0.
newBoard
rm "$work/board/SALUTRON.CFG"
status=0
sh "$logon" "$work/board" 3 ansi >"$work/failed.out" || status=$?
[ "$status" -eq 0 ] || fail "failed call ended the script with $status"
[ -s "$work/failed.out" ] && fail "failed call showed something: $(cat -v "$work/failed.out")"
grep -q 'node 3: salutron ended with status 53: File not found in module SALUTRON at address' \
  "$work/board/salutron.log" || fail "log: $(cat "$work/board/salutron.log" 2>/dev/null)"
grep -q "salutron: $work/board/SALUTRON.CFG: No such file or directory (this is not a board.s directory" \
  "$work/board/salutron.log" || fail "log lacks the host path: $(cat "$work/board/salutron.log" 2>/dev/null)"

# The same failure with the script's standard input and output a terminal:
# it must come back without a key.
rm -f "$work/board/salutron.log"
if timeout 20 script -qec "sh '$logon' '$work/board' 4 ansi" /dev/null </dev/null >"$work/tty.out"; then
  grep -q 'node 4: salutron ended with status 53' "$work/board/salutron.log" \
    || fail "failure at a terminal not logged"
else
  fail "the script at a terminal did not end by itself (status $?)"
fi

# The door on a terminal: exactly the call's bytes arrive, the banner, the
# colour screen with the tokens replaced and the last empty line, no line end
# changed by the terminal.
newBoard
expected=$(printf 'SALUTRON v1.0 - welcome screens for your board'"'"'s callers\r\n'
  sed -e 's/@GREETING@/Good afternoon/' -e 's/@NUMBER@/1st/' -e 's/@TIME@/1:05 pm/' \
    "$work/board/display/SALUTRON.ans"; printf '\r\n.')
TERM=xterm at1305 timeout 20 script -qec "sh '$door' '$work/board' 2 ansi" /dev/null </dev/null >"$work/door.out" \
  || fail "the door at a terminal failed"
received=$(cat "$work/door.out"; echo .)
[ "$received" = "$expected" ] || fail "the door's screen was changed: $(cat -v "$work/door.out" | head -5)"
[ -f "$work/board/NODE2.BBS" ] || fail "the door did not keep the plain screen"
[ -s "$work/board/salutron.log" ] && fail "a good door call logged: $(cat "$work/board/salutron.log")"

# A door that fails at a terminal: the caller sees nothing, the log gets the
# status, the report and the standard-error line.
rm "$work/board/SALUTRON.CFG"
TERM=xterm timeout 20 script -qec "sh '$door' '$work/board' 5 ansi" /dev/null </dev/null >"$work/door-failed.out" \
  || fail "the failing door at a terminal did not end by itself"
[ -s "$work/door-failed.out" ] && fail "a failing door showed the caller: $(cat -v "$work/door-failed.out")"
grep -q "node 5: salutron ended with status 53: File not found in module SALUTRON at address .* salutron: $work/board/SALUTRON.CFG: No such file" \
  "$work/board/salutron.log" || fail "failing door's log: $(cat "$work/board/salutron.log" 2>/dev/null)"

# Eight nodes at once on one board get eight different numbers.
newBoard
pids=()
for node in 1 2 3 4 5 6 7 8; do
  sh "$logon" "$work/board" "$node" plain >"$work/node$node.out" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
numbers=$(cat "$work"/node?.out | grep -o 'our [0-9]*[a-z]* caller' | sort -V | paste -s -d ' ' -)
[ "$numbers" = "our 1st caller our 2nd caller our 3rd caller our 4th caller our 5th caller our 6th caller our 7th caller our 8th caller" ] \
  || fail "eight nodes got: $numbers"

# The README's group board, followed as written, with two users in the group
# board (4502): the sysop (4500) sets it up, then he and a member (4501) call
# on node 1 in turn, each rewriting the screens the other made, and each
# appends to the log. Root only: the users are children dropped to them.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  # The users may not reach the source tree: the script, the program and the
  # templates go where they can.
  chmod 755 "$work"
  cp "$logon" "$SALUTRON" "$work/"
  as() { local uid=$1; shift; SALUTRON=$work/salutron setpriv --reuid="$uid" --regid="$uid" --groups=4502 "$@"; }
  bbs=$work/bbs
  mkdir -p "$bbs/display"
  cp "$top/examples/board/display/SALUTRON.bbs" "$top/examples/board/display/SALUTRON.ans" "$bbs/display/"
  chown -R 4500:4502 "$bbs"
  chmod 3775 "$bbs"
  (cd "$bbs" && printf '0\r\n00:00\r\n%s/display\r\n' "$bbs" | as 4500 "$work/salutron" /INIT >/dev/null) \
    || fail "the group board's set-up failed"
  n=0
  for who in 4501 4500 4501; do
    n=$((n + 1))
    as "$who" sh "$work/logon.sh" "$bbs" 1 plain >"$work/group$n.out" 2>&1
    grep -q "You are our $n[a-z]* caller today" "$work/group$n.out" \
      || fail "call $n, by $who, on the group board: $(cat "$work/group$n.out"; cat "$bbs/salutron.log" 2>/dev/null)"
  done
  [ "$(stat -c %g:%a "$bbs/SALUTRON.CFG" "$bbs/SALUTRON.LCK" "$bbs/NODE1.BBS" | paste -s -d ' ' -)" = "4502:664 4502:660 4502:664" ] \
    || fail "the group board's files: $(stat -c '%n %u:%g %a' "$bbs"/*)"
  mv "$bbs/display/SALUTRON.ans" "$bbs/display/SALUTRON.old"
  # The member's failure makes the log, and the sysop's is added to the
  # member's file: where the kernel protects sticky directories, that is
  # refused to an open with O_CREAT.
  as 4501 sh "$work/logon.sh" "$bbs" 2 plain >"$work/group-failed.out" 2>&1
  as 4500 sh "$work/logon.sh" "$bbs" 3 plain >>"$work/group-failed.out" 2>&1
  [ -s "$work/group-failed.out" ] && fail "a failing call on the group board showed: $(cat "$work/group-failed.out")"
  [ "$(grep -c 'salutron ended with status 53' "$bbs/salutron.log")" -eq 2 ] \
    || fail "the group board's log: $(cat "$bbs/salutron.log" 2>/dev/null)"

  # A member links the log to a file of the sysop's and puts shell text in
  # line 3, which a failure repeats: the "#" makes a comment of what the
  # program says after it. Neither script of the sysop's writes
  # through the link: each says on standard error what it would have
  # logged. Once the log is the sysop's own, the line it gets runs nothing
  # when a shell reads it.
  mkdir -m 700 "$work/home"
  printf 'the sysop'"'"'s own\n' >"$work/home/victim"
  chown -R 4500:4500 "$work/home"
  chmod 600 "$work/home/victim"
  rm -f "$bbs/salutron.log"
  as 4501 ln -s "$work/home/victim" "$bbs/salutron.log"
  as 4501 sh -c "printf '1\r\n00:00\r\n%s\r\n' '\$(touch pwned3)\`touch pwned2\`;touch pwned;#' >'$bbs/SALUTRON.CFG'"
  for script in logon.sh door.sh; do
    [ "$script" = door.sh ] && cp "$door" "$work/"
    as 4500 sh "$work/$script" "$bbs" 2 plain >"$work/steered.out" 2>"$work/steered.err"
    [ -s "$work/steered.out" ] && fail "$script showed the caller: $(cat "$work/steered.out")"
    [ "$(cat "$work/home/victim")" = "the sysop's own" ] || fail "$script wrote through the member's link"
    [ "$(wc -l <"$work/steered.err")" -eq 1 ] \
      && grep -q "^$script: $bbs/salutron.log: a symbolic link of uid 4501, not followed; not logged: .*salutron ended with status" "$work/steered.err" \
      || fail "$script about the member's link: $(cat "$work/steered.err")"
  done
  rm "$bbs/salutron.log"
  as 4500 sh "$work/logon.sh" "$bbs" 2 plain >/dev/null 2>&1
  as 4500 sh "$work/door.sh" "$bbs" 2 plain >/dev/null 2>&1
  [ "$(grep -c "salutron ended with status" "$bbs/salutron.log")" -eq 2 ] || fail "the steered failures' log: $(cat "$bbs/salutron.log")"
  (cd "$bbs" && sh salutron.log >/dev/null 2>&1) || true  # its lines are no commands
  [ -e "$bbs/pwned" ] || [ -e "$bbs/pwned2" ] || [ -e "$bbs/pwned3" ] \
    && fail "reading the log ran the member's text: $(cat "$bbs/salutron.log")"

  # A user who may not write the log (outside the board's group): the
  # failure goes to standard error in one line, and the caller sees none.
  chmod 664 "$bbs/salutron.log"
  SALUTRON=$work/salutron setpriv --reuid=4503 --regid=4503 --clear-groups sh "$work/logon.sh" "$bbs" 3 plain >"$work/outsider.out" 2>"$work/outsider.err"
  [ -s "$work/outsider.out" ] && fail "an outsider's logon showed: $(cat "$work/outsider.out")"
  [ "$(wc -l <"$work/outsider.err")" -eq 1 ] \
    && grep -q "^logon.sh: $bbs/salutron.log: Permission denied; not logged: .* node 3: salutron ended with status 75" "$work/outsider.err" \
    || fail "an outsider's logon said: $(cat "$work/outsider.err")"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "logon.sh: all checks passed"
