#!/usr/bin/env bash
# A board shared by two hosts on a GlusterFS volume mounted with the
# README's settings: nodes on both count exactly and never fail, the lock
# of one host holds off the other, and calls killed on one host leave the
# other counting on. Needs root.
#   board_test.sh BINARY
set -euo pipefail
binary=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
. "$here/cluster.sh"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# Records of every call so far, one line each: status, number, report.
records() { cat "$CLUSTER_DIR"/record-* 2>/dev/null || true; }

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
  # renaming it in.
  on_client a strace -f -o /dev/null -e trace=fsync -e inject=fsync:signal=STOP:when=1 \
    sh -c "echo \$\$ >'$CLUSTER_DIR/holder.pid'; cd '$CLUSTER_BOARD' && exec '$binary' H.BBS H.ANS" \
    </dev/null >/dev/null 2>&1 &
  local tracer=$!
  holder_stopped() {
    [ -s "$CLUSTER_DIR/holder.pid" ] && grep -q '^State:[[:space:]]*[tT]' "/proc/$(cat "$CLUSTER_DIR/holder.pid")/status"
  }
  if ! cluster_wait 100 holder_stopped; then
    fail "the holder did not stop"
    [ -s "$CLUSTER_DIR/holder.pid" ] && kill -KILL "$(cat "$CLUSTER_DIR/holder.pid")"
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
  calls=$(records | wc -l)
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
  local leftovers
  leftovers=$(on_client a ls -A "$CLUSTER_BOARD" | grep -c '^\.SALUTRON' || true)
  [ "$leftovers" -le 1 ] && pass "$leftovers replacement left" || fail "$leftovers replacements left"
  local client status
  for client in a b; do
    status=0
    on_client "$client" bash -c "cd '$CLUSTER_BOARD' && exec '$binary' Z.BBS Z.ANS" </dev/null >/dev/null 2>&1 || status=$?
    [ "$status" -eq 0 ] && pass "a call on $client after the kills" || fail "a call on $client after the kills: $status"
  done
}

cluster_up safe
make_board a "$CLUSTER_BOARD"
exact_numbering
lock_across_hosts
kills_on_one_host
cluster_down || fail "the cluster left something behind"
[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "GlusterFS board: all checks passed"
