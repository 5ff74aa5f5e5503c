#!/bin/sh
# Logon step for one caller: makes the caller's welcome screens with salutron
# and shows the one that fits the caller's terminal on standard output.
# A failure is logged and the logon goes on; nothing here waits for a key.
#
#   logon.sh BOARD NODE [ansi|plain]
#
# BOARD is the directory holding SALUTRON.CFG. NODE, 1 to 9999, keeps each
# node's screens apart (NODEn.BBS, NODEn.ANS) when several nodes share BOARD.
# The third argument tells what the caller's terminal shows (default ansi).
# Failures go to BOARD/salutron.log. SALUTRON names the program to run.
set -u
board=${1:?usage: logon.sh BOARD NODE [ansi|plain]}
node=${2:?usage: logon.sh BOARD NODE [ansi|plain]}
terminal=${3:-ansi}
salutron=${SALUTRON:-salutron}

log() {
  # Called in BOARD; a log that cannot be written is not the caller's business.
  printf '%s node %s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$node" "$*" 2>/dev/null >>salutron.log
}

cd "$board" || exit 0
# A group's board (its directory set-gid): what is made here, the log among
# it, is the group's to rewrite.
[ -g . ] && umask 002
case $node in
  ''|*[!0-9]*|?????*) log "node must be a number from 1 to 9999"; exit 0 ;;
esac
plain=NODE$node.BBS
colour=NODE$node.ANS

# Standard input from /dev/null, so that a failure never waits for a key;
# the banner and any failure report stay out of the caller's screen.
if report=$("$salutron" "$plain" "$colour" </dev/null 2>&1); then
  case $terminal in
    plain) cat "$plain" ;;
    *) cat "$colour" ;;
  esac
else
  status=$?
  log "salutron ended with status $status:" \
    "$(printf '%s\n' "$report" | tr -d '\r' | grep -v -e '^SALUTRON v' -e '^$' | paste -s -d ' ' -)"
fi
exit 0
