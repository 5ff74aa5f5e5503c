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
# Failures go to BOARD/salutron.log (or, where it cannot be written, to
# standard error). SALUTRON names the program to run.
set -u
board=${1:?usage: logon.sh BOARD NODE [ansi|plain]}
node=${2:?usage: logon.sh BOARD NODE [ansi|plain]}
terminal=${3:-ansi}
salutron=${SALUTRON:-salutron}

# Appends one line to the board's log, BOARD/salutron.log. On a group's
# board a member may plant a link under that name, and may write text that
# a failure repeats (line 3 of SALUTRON.CFG): so the log is reached through
# no link but the running user's or root's, the line keeps none of the
# characters a shell acts on (each becomes "?"), and a log that cannot be
# written is said on standard error instead, with the line it would have got.
log() {
  line=$(printf '%s node %s: %s' "$(date '+%Y-%m-%d %H:%M:%S')" "$node" "$*" |
    tr -d '\r' | sed 's/[^[:print:]]/?/g; s/[$`;&|<>]/?/g')
  target=salutron.log
  if [ -L "$target" ]; then
    owner=$(stat -c %u -- "$target" 2>/dev/null)
    if [ "$owner" != "$(id -u)" ] && [ "$owner" != 0 ]; then
      say "$PWD/salutron.log: a symbolic link of uid $owner, not followed; not logged: $line"
      return
    fi
    target=$(readlink -f -- "$target")
  fi
  # Opened without O_CREAT where it exists: a sticky group directory
  # refuses that on another member's file (fs.protected_regular=2).
  if [ -e "$target" ]; then create=nocreat; else create=excl; fi
  why=$(printf '%s\n' "$line" | dd of="$target" oflag=append,nofollow conv=notrunc,$create status=none 2>&1) ||
    say "$PWD/salutron.log: ${why##*: }; not logged: $line"
}

# One plain line on standard error, for the board's own log of its logons.
say() { printf 'logon.sh: %s\n' "$*" >&2; }

if ! cd "$board" 2>/dev/null; then
  say "$board: no board directory to enter (BOARD is the directory that holds SALUTRON.CFG)"
  exit 0
fi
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
