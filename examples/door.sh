#!/bin/sh
# A standard-I/O door for one caller: the board runs it on the caller's
# terminal, and salutron sends the screen that fits that terminal through the
# CONS: device, byte for byte, leaving the other screen in a file. The call's
# output is held back until it has succeeded, so that a failure never reaches
# the caller's screen: it is logged instead. Nothing waits for a key.
#
#   door.sh BOARD NODE [ansi|plain]
#
# BOARD is the directory holding SALUTRON.CFG; NODE, 1 to 9999, keeps each
# node's file apart (NODEn.BBS or NODEn.ANS). Failures go to
# BOARD/salutron.log. SALUTRON names the program.
set -u
board=${1:?usage: door.sh BOARD NODE [ansi|plain]}
node=${2:?usage: door.sh BOARD NODE [ansi|plain]}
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
say() { printf 'door.sh: %s\n' "$*" >&2; }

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
# SCRN: would draw the screen on the program's display instead, every
# control byte shown as "?"; CONS: passes the bytes as they are.
case $terminal in
  plain) set -- CONS: "NODE$node.ANS" ;;
  *) set -- "NODE$node.BBS" CONS: ;;
esac

out=$(mktemp "${TMPDIR:-/tmp}/door-XXXXXX") || exit 0
err=$(mktemp "${TMPDIR:-/tmp}/door-XXXXXX") || { rm -f "$out"; exit 0; }
exec 3>&1  # standard output, for stty inside $(...)
modes=
trap '[ -z "$modes" ] || stty "$modes" <&1 2>/dev/null; rm -f "$out" "$err"' EXIT
trap 'exit 0' HUP INT TERM

if "$salutron" "$@" </dev/null >"$out" 2>"$err"; then
  # The bytes as the call wrote them: a terminal's output processing would
  # make each of their line feeds CR LF.
  if [ -t 1 ] && modes=$(stty -g <&3 2>/dev/null); then
    stty -opost <&1
    cat "$out"
    stty "$modes" <&1
    modes=
  else
    cat "$out"
  fi
else
  status=$?
  log "salutron ended with status $status:" \
    "$(tr -d '\r' <"$out" | grep -v -e '^SALUTRON v' -e '^$' | paste -s -d ' ' -)" \
    "$(paste -s -d ' ' - <"$err")"
fi
exit 0
