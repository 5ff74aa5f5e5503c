#!/usr/bin/env bash
# A board shared by two hosts on a network file system mounted with the
# settings of doc/several-hosts.md: nodes on both count exactly and never
# fail, on a group's board too, where members rewrite the file in place;
# the lock of one host holds off the other, calls killed on one host
# leave the other counting on, calls killed while they wait leave no lock
# behind, and a holder whose host is cut off until its lock is given to the
# other host commits nothing. On a file system whose
# locks stay on the host that took them (sshfs), every call and the set-up
# are refused before anything is counted. Needs root.
#   board_test.sh gluster|ceph|moosefs|sshfs BINARY
# STALE_RUNS (1) repeats the cut-off holder; BOARD_MODE=defaults mounts the
# engine with its defaults instead of those settings; BOARD_CHECKS
# (say "stale") runs some of the checks: exact, group, lock, kills, waiters,
# stale, refused (an engine's own, CLUSTER_CHECKS, by default); WAITER_ROUNDS
# (10) sets the rounds of killed waiters.
set -euo pipefail
engine=$1
binary=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
. "$here/../$engine/cluster.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# Records of every call so far, one line each: status, number, report.
records() { cat "$CLUSTER_DIR"/record-* 2>/dev/null || true; }

# Whether a client's mount answers within 10 seconds.
reaches_board() {
  timeout 10 nsenter -t "$(cat "$CLUSTER_DIR/holder-$1.pid")" -m -n test -e "$CLUSTER_BOARD/SALUTRON.CFG"
}

count_on_board() { on_client "$1" head -1 "$CLUSTER_BOARD/SALUTRON.CFG" | tr -d '\r'; }

# Four nodes on each host, 25 calls each: 1 to 200, each once, no failure.
exact_numbering() {
  local client node nodes=()
  for client in a b; do
    for node in 1 2 3 4; do
      on_client "$client" "$here/node.sh" "$binary" "$CLUSTER_BOARD" "${client^^}$node" 25 \
        "$CLUSTER_DIR/record-$client$node" &
      nodes+=($!)
    done
  done
  wait "${nodes[@]}"
  local failed
  failed=$(records | awk '$1 != 0' | sort | uniq -c)
  [ -z "$failed" ] && pass "200 calls on two hosts, none failed" || fail "calls failed: $failed"
  if [ "$(records | awk '$1 == 0 {print $2}' | sort -n | tr '\n' ' ')" = "$(seq 1 200 | tr '\n' ' ')" ]; then
    pass "the numbers are 1 to 200, each once"
  else
    fail "numbers twice: $(records | awk '$1 == 0 {print $2}' | sort -n | uniq -d | tr '\n' ' ')," \
      "missing: $(comm -13 <(records | awk '$1 == 0 {print $2}' | sort -u) <(seq 1 200 | sort) | sort -n | tr '\n' ' ')"
  fi
  [ "$(count_on_board b)" = 200 ] && pass "SALUTRON.CFG counts 200" || fail "SALUTRON.CFG counts $(count_on_board b)"
}

# A call stopped while it holds the lock on host a: a call on host b waits
# the 30 seconds and fails with 70; once the holder is gone, b counts on.
lock_across_hosts() {
  local before holderPid
  before=$(count_on_board a)
  # The holder stops itself once it has written the new SALUTRON.CFG, before
  # renaming it in. In a session of its own: a stopped process in a group
  # that becomes orphaned is hung up.
  on_client a setsid strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=STOP:when=1 \
    sh -c "echo \$\$ >'$CLUSTER_DIR/holder.pid'; cd '$CLUSTER_BOARD' && exec '$binary' H.BBS H.ANS" \
    </dev/null >/dev/null 2>&1 &
  local tracer=$!
  holder_stopped() {
    [ -s "$CLUSTER_DIR/holder.pid" ] && grep -q '^State:[[:space:]]*[tT]' "/proc/$(cat "$CLUSTER_DIR/holder.pid")/status"
  }
  if ! cluster_wait 100 holder_stopped; then
    fail "the holder did not stop"
    [ -s "$CLUSTER_DIR/holder.pid" ] && kill -KILL "$(cat "$CLUSTER_DIR/holder.pid")" 2>/dev/null || true
    wait "$tracer" || true
    return
  fi
  holderPid=$(cat "$CLUSTER_DIR/holder.pid")
  local start end status
  start=$(date +%s.%N)
  status=0
  on_client b bash -c "cd '$CLUSTER_BOARD' && exec '$binary' W.BBS W.ANS" </dev/null >/dev/null 2>&1 || status=$?
  end=$(date +%s.%N)
  local waited
  waited=$(echo "$end - $start" | bc)
  if [ "$status" -eq 70 ] && [ "$(echo "$waited >= 29.9 && $waited < 40" | bc)" = 1 ]; then
    pass "a call on b waited ${waited}s for a's holder and failed with 70"
  else
    fail "a call on b against a's holder: status $status after ${waited}s"
  fi
  kill -KILL "$holderPid"
  wait "$tracer" 2>/dev/null || true
  start=$(date +%s.%N)
  status=0
  on_client b bash -c "cd '$CLUSTER_BOARD' && exec '$binary' W.BBS W.ANS" </dev/null >/dev/null 2>&1 || status=$?
  end=$(date +%s.%N)
  waited=$(echo "$end - $start" | bc)
  if [ "$status" -eq 0 ] && [ "$(echo "$waited < 5" | bc)" = 1 ] && [ "$(count_on_board b)" = $((before + 1)) ]; then
    pass "after the holder was killed, b's call counted on in ${waited}s"
  else
    fail "after the holder was killed: status $status after ${waited}s, count $(count_on_board b) (was $before)"
  fi
}

# Calls on host a killed at random moments while two nodes on host b call
# on: b's calls never fail and never repeat a number, the file stays whole,
# each killed call counted at most once, and both hosts count on after it.
kills_on_one_host() {
  local kills=40 before
  before=$(count_on_board a)
  rm -f "$CLUSTER_DIR"/record-* "$CLUSTER_DIR/stop"
  local node nodes=()
  for node in 1 2; do
    on_client b "$here/node.sh" "$binary" "$CLUSTER_BOARD" "B$node" 0 "$CLUSTER_DIR/record-b$node" \
      "$CLUSTER_DIR/stop" &
    nodes+=($!)
  done
  on_client a bash -c "cd '$CLUSTER_BOARD'
    for k in \$(seq $kills); do
      '$binary' K.BBS K.ANS </dev/null >/dev/null 2>&1 &
      sleep 0.\$(printf '%03d' \$((RANDOM % 150)))
      kill -KILL \$! 2>/dev/null
      wait \$!
    done" 2>/dev/null || true
  touch "$CLUSTER_DIR/stop"
  wait "${nodes[@]}"
  local calls failed
  calls=$(records | awk '$1 == 0' | wc -l)
  failed=$(records | awk '$1 != 0' | sort | uniq -c)
  [ -z "$failed" ] && pass "$calls calls on b among $kills kills on a, none failed" || fail "calls on b failed: $failed"
  local twice
  twice=$(records | awk '$1 == 0 {print $2}' | sort -n | uniq -d | tr '\n' ' ')
  [ -z "$twice" ] && pass "no number twice on b" || fail "numbers twice on b: $twice"
  local content
  content=$(on_client a cat "$CLUSTER_BOARD/SALUTRON.CFG" | od -An -c | tr -s ' \n' ' ')
  if on_client a cat "$CLUSTER_BOARD/SALUTRON.CFG" | tr -d '\r' | awk 'NR == 1 && /^[0-9]+$/ {n++} NR == 2 && /^[0-9][0-9]:[0-9][0-9]$/ {n++} NR == 3 && $0 == "D0\\" {n++} END {exit !(n == 3 && NR == 3)}'; then
    pass "SALUTRON.CFG whole"
  else
    fail "SALUTRON.CFG after the kills:$content"
  fi
  local after moved
  after=$(count_on_board a)
  moved=$((after - before - calls))
  [ "$moved" -ge 0 ] && [ "$moved" -le "$kills" ] && pass "the kills counted $moved calls" ||
    fail "count went from $before to $after over $calls calls and $kills kills"
  local client status
  for client in a b; do
    status=0
    on_client "$client" bash -c "cd '$CLUSTER_BOARD' && exec '$binary' Z.BBS Z.ANS" </dev/null >/dev/null 2>&1 || status=$?
    [ "$status" -eq 0 ] && pass "a call on $client after the kills" || fail "a call on $client after the kills: $status"
  done
  # What the killed calls left, the next calls removed.
  local leftovers
  leftovers=$(on_client b ls -A "$CLUSTER_BOARD" | grep '^\.SALUTRON' | tr '\n' ' ' || true)
  [ -z "$leftovers" ] && pass "no new file of the killed calls left" || fail "left by the killed calls: $leftovers"
}

# Calls waiting on host a for a lock held on host b, all ended (SIGKILL,
# then SIGHUP as a caller's hang-up, round by round) just as b gives the
# lock back: none may leave a lock that the file system keeps for it, which
# would hold every call on every host off until host a mounted the board
# anew. A round that leaves one is counted, and a mounted anew for the next.
lock_tool='
import fcntl, os, struct, sys, time
fd = os.open(sys.argv[2], os.O_RDWR)
whole = struct.pack("@hhqqi4x", fcntl.F_WRLCK, 0, 0, 0, 0)
if sys.argv[1] == "hold":
    fcntl.fcntl(fd, fcntl.F_OFD_SETLKW, whole)
    open(sys.argv[3], "w").close()
    time.sleep(3600)
end = time.time() + float(sys.argv[3])
while time.time() < end:
    try:
        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, whole)
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
'
killed_waiters() {
  local rounds=${WAITER_ROUNDS:-10} waiters=8 kept=0 round signal delay shell pid
  # A call first, which makes the lock file as the board's.
  on_client a bash -c "cd '$CLUSTER_BOARD' && exec '$binary' W0.BBS W0.ANS" </dev/null >/dev/null 2>&1 ||
    fail "waiters: the first call on a failed"
  for round in $(seq "$rounds"); do
    signal=KILL
    [ $((round % 2)) -eq 0 ] && signal=HUP
    rm -f "$CLUSTER_DIR/held" "$CLUSTER_DIR/waiters"
    on_client_started b "$CLUSTER_DIR/locker.pid" python3 -c "$lock_tool" hold "$CLUSTER_BOARD/SALUTRON.LCK" \
      "$CLUSTER_DIR/held"
    if ! cluster_wait 100 test -e "$CLUSTER_DIR/held"; then
      fail "waiters, round $round: the holder on b did not lock"
      cluster_end "$CLUSTER_DIR/locker.pid"
      continue
    fi
    on_client a bash -c "cd '$CLUSTER_BOARD'
      for i in \$(seq $waiters); do
        '$binary' W\$i.BBS W\$i.ANS </dev/null >/dev/null 2>&1 &
        echo \$! >>'$CLUSTER_DIR/waiters'
      done
      wait" 2>/dev/null &
    shell=$!
    sleep 1.5
    delay=0.$(printf '%03d' $((RANDOM % 30)))
    kill "$(cat "$CLUSTER_DIR/locker.pid")"
    sleep "$delay"
    for pid in $(cat "$CLUSTER_DIR/waiters"); do kill -"$signal" "$pid" 2>/dev/null || true; done
    wait "$shell" 2>/dev/null || true
    wait "$(cat "$CLUSTER_DIR/locker.pid")" 2>/dev/null || true
    if ! on_client b python3 -c "$lock_tool" try "$CLUSTER_BOARD/SALUTRON.LCK" 5; then
      kept=$((kept + 1))
      echo "round $round (SIG$signal $delay s after the lock was given back): the lock kept"
      remount_client a || fail "host a could not mount the board again"
    fi
  done
  [ "$kept" -eq 0 ] && pass "$rounds rounds of $waiters waiters ended on a as b gave the lock back: none kept" ||
    fail "$kept of $rounds rounds of $waiters waiters ended on a as b gave the lock back left the lock kept"
}

# A holder on host a stopped just before it commits (its new SALUTRON.CFG
# written), and host a cut off until the servers give its lock to host b,
# where a call then counts on. Once a is back and the holder goes on, it
# finds its lock or its configuration gone and fails, its number never
# shown: no number twice, and nothing of it left on the board.
stale_holder() {
  local run=$1 before holderPid tracer
  before=$(count_on_board b)
  rm -f "$CLUSTER_DIR/holder.pid"
  on_client a setsid strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=STOP:when=1 \
    sh -c "echo \$\$ >'$CLUSTER_DIR/holder.pid'; cd '$CLUSTER_BOARD' && exec '$binary' S.BBS S.ANS" \
    </dev/null >/dev/null 2>"$CLUSTER_DIR/holder.err" &
  tracer=$!
  holder_stopped() {
    [ -s "$CLUSTER_DIR/holder.pid" ] && grep -q '^State:[[:space:]]*[tT]' "/proc/$(cat "$CLUSTER_DIR/holder.pid")/status"
  }
  if ! cluster_wait 100 holder_stopped; then
    fail "run $run: the holder did not stop: $(tail -n 1 "$CLUSTER_DIR/holder.err")"
    [ -s "$CLUSTER_DIR/holder.pid" ] && kill -KILL "$(cat "$CLUSTER_DIR/holder.pid")" 2>/dev/null || true
    wait "$tracer" || true
    return
  fi
  holderPid=$(cat "$CLUSTER_DIR/holder.pid")
  cut_off a
  local start status=1 calls=0 waited
  start=$SECONDS
  while [ "$status" -ne 0 ] && [ $((SECONDS - start)) -lt $((CLUSTER_GIVE_UP_SECONDS + 40)) ]; do
    status=0
    calls=$((calls + 1))
    on_client b bash -c "cd '$CLUSTER_BOARD' && exec '$binary' W.BBS W.ANS" </dev/null >/dev/null 2>&1 || status=$?
  done
  waited=$((SECONDS - start))
  local shownOnB=-
  [ "$status" -eq 0 ] && shownOnB=$(on_client b cat "$CLUSTER_BOARD/W.BBS" | tr -dc 0-9)
  reconnect a
  kill -CONT "$holderPid" 2>/dev/null || true
  local holderStatus=0 shownOnA=-
  cluster_wait 900 sh -c "! kill -0 $holderPid" || kill -KILL "$holderPid" 2>/dev/null || true
  wait "$tracer" || holderStatus=$?
  [ "$holderStatus" = 0 ] && shownOnA=$(on_client a cat "$CLUSTER_BOARD/S.BBS" | tr -dc 0-9)
  # A client that reconnects is given the time; one given up for good (a
  # CephFS client evicted) is mounted anew.
  if ! cluster_wait 300 reaches_board a; then
    remount_client a || fail "run $run: host a could not mount the board again"
  fi
  if [ "$shownOnB" = $((before + 1)) ]; then
    pass "run $run: with host a cut off, b counted $shownOnB after ${waited}s ($calls calls)"
  else
    fail "run $run: with host a cut off, b's last call gave $status after ${waited}s, showing $shownOnB (count was $before)"
  fi
  if [ "$holderStatus" = 70 ] || [ "$holderStatus" = 57 ]; then
    pass "run $run: the cut-off holder failed with $holderStatus, its number never shown: $(tail -n 1 "$CLUSTER_DIR/holder.err")"
  else
    fail "run $run: the cut-off holder gave $holderStatus, showing $shownOnA (b showed $shownOnB): $(tail -n 1 "$CLUSTER_DIR/holder.err")"
  fi
  local status=0
  on_client b bash -c "cd '$CLUSTER_BOARD' && exec '$binary' W.BBS W.ANS" </dev/null >/dev/null 2>&1 || status=$?
  local after leftovers
  after=$(count_on_board b)
  [ "$status" -eq 0 ] && [ "$after" = $((before + 2)) ] && pass "run $run: b counts on to $after" ||
    fail "run $run: the next call on b gave $status, the count $after (was $before)"
  leftovers=$(on_client b ls -A "$CLUSTER_BOARD" | grep '^\.SALUTRON' | tr '\n' ' ' || true)
  [ -z "$leftovers" ] && pass "run $run: no new file left" || fail "run $run: left on the board: $leftovers"
}

# A board on a file system whose locks never leave the host: 2+2 nodes on
# two hosts, 10 calls each, and a set-up on each host, are all refused with
# 75 and a line that names the file system; nothing is counted, made or
# shown.
refused_board() {
  local client node nodes=()
  rm -f "$CLUSTER_DIR"/record-*
  for client in a b; do
    for node in 1 2; do
      on_client "$client" "$here/node.sh" "$binary" "$CLUSTER_BOARD" "${client^^}$node" 10 \
        "$CLUSTER_DIR/record-$client$node" &
      nodes+=($!)
    done
  done
  wait "${nodes[@]}"
  local refused counted twice
  refused=$(records | grep -c '^75 - .*sshfs' || true)
  counted=$(records | awk '$1 == 0' | wc -l)
  twice=$(records | awk '$1 == 0 {print $2}' | sort -n | uniq -d | wc -l)
  if [ "$refused" = 40 ]; then
    pass "40 calls on two hosts refused with 75: $(records | head -1 | cut -d' ' -f3-)"
  else
    fail "of 40 calls on two hosts $refused were refused, $counted counted ($twice numbers twice):" \
      "$(records | awk '{$2 = ""; print}' | sort | uniq -c | sort -rn | head -3 | tr -s ' \n' ' ')"
  fi
  [ "$(count_on_board b)" = 0 ] && pass "SALUTRON.CFG still counts 0" || fail "SALUTRON.CFG counts $(count_on_board b)"
  local made
  made=$(on_client b ls -A "$CLUSTER_BOARD" | grep -Ev '^(D0|SALUTRON\.CFG)$' | tr '\n' ' ' || true)
  [ -z "$made" ] && pass "nothing made on the board" || fail "made on the board: $made"
  local status shown
  for client in a b; do
    on_client "$client" mkdir -p "$CLUSTER_BOARD/setup-$client"
    status=0
    shown=$(on_client "$client" bash -c "cd '$CLUSTER_BOARD/setup-$client' && printf '5\r\n12:00\r\nD0\r\n' | '$binary' /INIT 2>&1 >/dev/null") ||
      status=$?
    made=$(on_client "$client" ls -A "$CLUSTER_BOARD/setup-$client" | tr '\n' ' ')
    if [ "$status" = 75 ] && [[ $shown == *sshfs* ]] && [ -z "$made" ]; then
      pass "a set-up on $client refused with 75, nothing made"
    else
      fail "a set-up on $client gave $status, made: ${made:-nothing}: $(tr -d '\r\n' <<<"$shown")"
    fi
  done
}

# A group's board (the sysop 4600 and the members 4601 and 4603 of the group
# 4602; the directory 3775, SALUTRON.CFG the sysop's 664): a member's call
# rewrites the file in place. Member 4601 calls on host a and member 4603
# on host b, taking turns, then the sysop joins on b and two nodes on each
# host call at once: every number once, none failed, so each host reads
# what the other wrote last.
group_board() {
  local group=$CLUSTER_BOARD/group program=$CLUSTER_DIR/salutron-group script=$CLUSTER_DIR/node.sh
  # The users reach the board, the program and the node's script through
  # CLUSTER_DIR: a checkout may be private (a clean clone in a 0700 directory).
  chmod 755 "$CLUSTER_DIR"
  install -m 755 "$binary" "$program"
  install -m 755 "$here/node.sh" "$script"
  on_client a bash -c "mkdir -p '$group/D0' && cd '$group' &&
    printf '@NUMBER@\r\n' >D0/SALUTRON.bbs && printf '\r\n' >D0/SALUTRON.ans &&
    printf '0\r\n00:00\r\nD0\\\\\r\n' >SALUTRON.CFG && chown -R 4600:4602 . && chmod 3775 . &&
    chmod 2775 D0 && chmod 664 SALUTRON.CFG"
  as_user() {  # CLIENT UID NAME: one call, its status and number
    local status=0 number=-
    on_client "$1" setpriv --reuid="$2" --regid="$2" --groups=4602 \
      bash -c "cd '$group' && exec '$program' $3.BBS $3.ANS" </dev/null >/dev/null 2>&1 || status=$?
    [ "$status" -ne 0 ] || number=$(on_client "$1" cat "$group/$3.BBS" | tr -dc 0-9)
    echo "$status $number"
  }
  local round shown=() wanted=()
  for round in $(seq 20); do
    shown+=("$(as_user a 4601 A)" "$(as_user b 4603 B)")
    wanted+=("0 $((2 * round - 1))" "0 $((2 * round))")
  done
  if [ "${shown[*]}" = "${wanted[*]}" ]; then
    pass "two members on two hosts taking turns: 1 to 40, each once"
  else
    fail "two members on two hosts taking turns (status number): ${shown[*]}"
  fi
  rm -f "$CLUSTER_DIR"/record-*
  local nodes=() client node uid before
  before=$(on_client b head -1 "$group/SALUTRON.CFG" | tr -d '\r')
  for client in a b; do
    for node in 1 2; do
      uid=$([ "$client" = a ] && echo 4601 || { [ "$node" = 1 ] && echo 4603 || echo 4600; })
      install -m 666 /dev/null "$CLUSTER_DIR/record-$client$node"
      on_client "$client" setpriv --reuid="$uid" --regid="$uid" --groups=4602 \
        "$script" "$program" "$group" "G${client^^}$node" 25 "$CLUSTER_DIR/record-$client$node" &
      nodes+=($!)
    done
  done
  wait "${nodes[@]}"
  local failed numbers
  failed=$(records | awk '$1 != 0' | sort | uniq -c)
  numbers=$(records | awk '$1 == 0 {print $2}' | sort -n | tr '\n' ' ')
  if [ -z "$failed" ] && [ "$numbers" = "$(seq $((before + 1)) $((before + 100)) | tr '\n' ' ')" ]; then
    pass "members and the sysop, 2+2 nodes on two hosts: $((before + 1)) to $((before + 100)), each once"
  else
    fail "members and the sysop, 2+2 nodes: failed: ${failed:-none}; numbers twice:" \
      "$(records | awk '$1 == 0 {print $2}' | sort -n | uniq -d | tr '\n' ' ')"
  fi
  rm -f "$CLUSTER_DIR"/record-*
}

step() { echo "-- $1 (at ${SECONDS}s)"; }
step "$CLUSTER_NAME: starting"
cluster_up "${BOARD_MODE:-safe}"
make_board a "$CLUSTER_BOARD"
checks=" ${BOARD_CHECKS:-${CLUSTER_CHECKS:-exact group lock kills waiters stale}} "
[[ $checks != *" exact "* ]] || { step "exact numbering"; exact_numbering; }
[[ $checks != *" group "* ]] || { step "a group's board"; group_board; }
[[ $checks != *" lock "* ]] || { step "a stopped holder"; lock_across_hosts; }
[[ $checks != *" kills "* ]] || { step "kills on one host"; kills_on_one_host; }
[[ $checks != *" waiters "* ]] || { step "waiters killed as the lock is given back"; killed_waiters; }
[[ $checks != *" refused "* ]] || { step "a board whose locks stay on each host"; refused_board; }
if [[ $checks == *" stale "* ]]; then
  for run in $(seq "${STALE_RUNS:-1}"); do
    step "a holder cut off, run $run"
    stale_holder "$run"
  done
fi
step "ending"
cluster_down || fail "the cluster left something behind"
[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "$CLUSTER_NAME board: all checks passed"
