#!/bin/sh
# A standard-I/O door for one caller: the board runs it on the caller's
# terminal, and salutron sends the screen that fits that terminal straight
# to standard output through the CONS: device, byte for byte, leaving the
# other screen in a file. Failures are logged; nothing waits for a key.
#
#   door.sh BOARD NODE [ansi|plain]
#
# BOARD is the directory holding SALUTRON.CFG; NODE, 1 to 9999, keeps each
# node's file apart (NODEn.BBS or NODEn.ANS). SALUTRON names the program.
set -u
board=${1:?usage: door.sh BOARD NODE [ansi|plain]}
node=${2:?usage: door.sh BOARD NODE [ansi|plain]}
terminal=${3:-ansi}
salutron=${SALUTRON:-salutron}

cd "$board" || exit 0
case $node in
  ''|*[!0-9]*|?????*) echo "node must be a number from 1 to 9999" >>salutron.log; exit 0 ;;
esac
# SCRN: would draw the screen on the program's display instead, every
# control byte shown as "?"; CONS: passes the bytes as they are.
case $terminal in
  plain) set -- CONS: "NODE$node.ANS" ;;
  *) set -- "NODE$node.BBS" CONS: ;;
esac
# Standard error, one line a failure in the host's terms, goes to the log.
"$salutron" "$@" </dev/null 2>>salutron.log
exit 0
