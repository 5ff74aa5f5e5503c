# The hosts of a board shared over a network file system, all on this
# machine. Sourced by each engine's cluster.sh, which starts the servers and
# mounts the clients; needs root.
#
# One server network namespace holds a bridge and the file system's
# servers; two client namespaces (three with CLUSTER_CLIENTS=(a b c), set
# after sourcing and before cluster_up), each with its own address on the
# bridge and its own mount namespace (kept by a holder process), mount the
# board at the same path, so the servers see that many hosts and every node
# sees one board path. Nothing is reachable from, or reaches, the machine's
# own network. Everything started is ended by its pid.
#
#   on_client a|b|c COMMAND...   run COMMAND on one client (its net and mounts)
#   make_board a|b|c DIRECTORY   a board there: count 0, templates in D0\ showing it
#   cut_off CLIENT / reconnect CLIENT   the client's link to the servers down / up
#   cluster_down                 end it all and check that nothing is left
#
# The engine sets CLUSTER_NAME, CLUSTER_SUBNET and CLUSTER_TAG (namespace
# names, and the machine lock /run/lock/salutron-TAG.lock unless it sets
# CLUSTER_MACHINE_LOCK), calls hosts_up and clients_up from its cluster_up,
# and defines mount_client CLIENT (mounts CLUSTER_BOARD on that client, its
# pid in client-CLIENT.pid) and servers_down (ends its servers by pid).

CLUSTER_CLIENTS=(a b)

# Installs what is missing of the engine's packages and of the tools every
# board needs. Each is PACKAGE (looked up with dpkg) or PACKAGE:COMMAND
# (missing when COMMAND is not found).
cluster_packages() {
  local missing=() wanted package tool
  for wanted in "$@" iproute2:ip util-linux:nsenter strace:strace bc:bc; do
    package=${wanted%%:*}
    tool=${wanted#*:}
    if [ "$tool" = "$wanted" ]; then
      dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
    else
      command -v "$tool" >/dev/null 2>&1 || missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # It waits for another installation (another engine's helper among them).
  "$(dirname "${BASH_SOURCE[0]}")/../../scripts/install-packages" "${missing[@]}"
}

on_client() {
  local holder
  holder=$(cat "$CLUSTER_DIR/holder-$1.pid")
  shift
  # Without the machine lock's descriptor: a call the file system never
  # answers must not keep the lock from the next run.
  nsenter -t "$holder" -m -n "$@" 8>&-
}

# Starts COMMAND on one client in the background, its pid (the command's
# own, not a shell's) in PIDFILE.
on_client_started() {
  local client=$1 pidFile=$2 holder
  holder=$(cat "$CLUSTER_DIR/holder-$client.pid")
  shift 2
  (exec nsenter -t "$holder" -m -n "$@" 8>&-) &
  echo $! >"$pidFile"
}

make_board() {
  on_client "$1" bash -c "mkdir -p '$2/D0' && cd '$2' &&
    printf '@NUMBER@\r\n' >D0/SALUTRON.bbs && printf '\r\n' >D0/SALUTRON.ans &&
    printf '0\r\n00:00\r\nD0\\\\\r\n' >SALUTRON.CFG"
}

# Waits up to $1 tenths of a second for the command after it to succeed.
cluster_wait() {
  local tenths=$1
  shift
  until "$@" >/dev/null 2>&1; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
  done
}

cut_off() { ip -n "$CLUSTER_NS_S" link set "v$1" down; }
reconnect() { ip -n "$CLUSTER_NS_S" link set "v$1" up; }

# Takes the engine's machine lock, makes CLUSTER_DIR and the namespaces.
hosts_up() {
  local name=$1
  [ "$(id -u)" -eq 0 ] || { echo "the $name board needs root" >&2; return 1; }
  [ -c /dev/fuse ] || { echo "no /dev/fuse on this machine" >&2; return 1; }
  : "${CLUSTER_MACHINE_LOCK:=/run/lock/salutron-$CLUSTER_TAG.lock}"
  exec 8>"$CLUSTER_MACHINE_LOCK"
  if ! flock -n 8; then
    # Said, so that a run's time tells the wait from the board's own.
    local asked=$SECONDS
    echo "waiting up to 900 s for another $name board to end ($CLUSTER_MACHINE_LOCK)"
    flock -w 900 8 || { echo "another $name board kept $CLUSTER_MACHINE_LOCK" >&2; return 1; }
    echo "the $name board's lock was had after $((SECONDS - asked)) s"
  fi
  CLUSTER_DIR=$(mktemp -d "/tmp/salutron-$CLUSTER_TAG.XXXXXX")
  CLUSTER_BOARD=$CLUSTER_DIR/board
  CLUSTER_SERVER=$CLUSTER_SUBNET.1
  local tag=${CLUSTER_DIR##*.} client
  CLUSTER_NS_S=salutron-$CLUSTER_TAG-s-$tag
  CLUSTER_NAMESPACES=("$CLUSTER_NS_S")
  for client in "${CLUSTER_CLIENTS[@]}"; do
    printf -v "CLUSTER_NS_${client^^}" %s "salutron-$CLUSTER_TAG-$client-$tag"
    CLUSTER_NAMESPACES+=("salutron-$CLUSTER_TAG-$client-$tag")
  done
  mkdir -p "$CLUSTER_DIR"/{log,board}
  trap cluster_down EXIT
  local ns
  for ns in "${CLUSTER_NAMESPACES[@]}"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip -n "$CLUSTER_NS_S" link add br0 type bridge
  ip -n "$CLUSTER_NS_S" addr add "$CLUSTER_SERVER/24" dev br0
  ip -n "$CLUSTER_NS_S" link set br0 up
  local host=2
  for client in "${CLUSTER_CLIENTS[@]}"; do
    ns=CLUSTER_NS_${client^^}
    ip -n "$CLUSTER_NS_S" link add "v$client" type veth peer name eth0 netns "${!ns}"
    ip -n "$CLUSTER_NS_S" link set "v$client" master br0 up
    ip -n "${!ns}" addr add "$CLUSTER_SUBNET.$host/24" dev eth0
    ip -n "${!ns}" link set eth0 up
    host=$((host + 1))
  done
}

# Starts each client's holder and mounts the board there; checks that a
# file made on the first is seen on every other.
clients_up() {
  local client ns
  for client in "${CLUSTER_CLIENTS[@]}"; do
    ns=CLUSTER_NS_${client^^}
    # The holder keeps the client's namespaces; `ip netns exec` gives it a
    # mount namespace of its own, where the board is mounted.
    ip netns exec "${!ns}" sleep infinity </dev/null >/dev/null 2>&1 &
    echo $! >"$CLUSTER_DIR/holder-$client.pid"
    cluster_wait 50 on_client "$client" true
    # A client that gives up at once (seen once, on a busy machine) is
    # started again, twice at most.
    local tries=1
    until mount_client "$client"; do
      [ "$tries" -lt 3 ] || { not_mounted "$client"; return 1; }
      tries=$((tries + 1))
      sleep 2
    done
    cluster_wait 200 on_client "$client" grep -q " $CLUSTER_BOARD fuse" /proc/self/mounts ||
      { not_mounted "$client"; return 1; }
  done
  cluster_wait 100 on_client a touch "$CLUSTER_BOARD/.ready" ||
    { echo "client a cannot write the board" >&2; return 1; }
  for client in "${CLUSTER_CLIENTS[@]:1}"; do
    cluster_wait 100 on_client "$client" test -e "$CLUSTER_BOARD/.ready" ||
      { echo "the board does not reach client $client" >&2; return 1; }
  done
  on_client a rm "$CLUSTER_BOARD/.ready"
}

# Says that a client did not mount the board, with the end of its log,
# which goes with the cluster.
not_mounted() {
  echo "client $1 did not mount the board" >&2
  tail -n 5 "$CLUSTER_DIR"/log/client-"$1".* 2>/dev/null | cut -c1-300 | sed 's/^/    /' >&2 || true
}

# Ends one pid from a pid file, first politely, then for good. A file
# system client that does not end within five seconds of SIGKILL has a
# thread waiting on its own mount (a request only it could answer): the
# FUSE connection `$2` (the mount's major:minor) is then aborted, which
# ends the wait, so that it can be reaped.
cluster_end() {
  local file=$1 connection=${2:-} pid
  [ -s "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  if [ -n "$connection" ]; then
    for _ in $(seq 50); do ended "$pid" && break; sleep 0.1; done
    ended "$pid" || abort_fuse "$connection"
  fi
  # Reaped here when this shell started it.
  wait "$pid" 2>/dev/null || true
}

# Whether the process is gone or only waits to be reaped: no thread of it
# is left but zombies.
ended() {
  local task
  for task in /proc/"$1"/task/*/status; do
    [ -e "$task" ] || continue
    [ "$(awk '/^State:/ {print $2}' "$task" 2>/dev/null)" = Z ] || return 1
  done
}

# Aborts a FUSE connection (major:minor of its mount) through a fusectl
# mounted in a mount namespace of its own, which goes with it.
abort_fuse() {
  echo "aborting the FUSE connection $1 of a client that did not end" >&2
  unshare -m sh -c "mount -t fusectl fusectl /sys/fs/fuse/connections 2>/dev/null
    echo 1 >/sys/fs/fuse/connections/${1#*:}/abort" || true
}

# The major:minor of the board's mount on a client, read from its mount
# table (which asks nothing of the mount itself).
board_connection() {
  on_client "$1" awk -v board="$CLUSTER_BOARD" '$5 == board { print $3; exit }' /proc/self/mountinfo 2>/dev/null
}

# The host files in /run/lock through which the calls of a client took
# turns for the boards on its mount (its device, from the mount's
# major:minor), which the program keeps for each board there.
remove_host_files() {
  local connection=$1 major minor
  [ -n "$connection" ] || return 0
  major=${connection%%:*}
  minor=${connection#*:}
  rm -f "/run/lock/salutron.$(printf %x $(((minor & 0xff) | ((major & 0xfff) << 8) | ((minor & ~0xff) << 12))))."*
}

# Unmounts the board on a client and ends its file system client.
client_down() {
  local connection
  connection=$(board_connection "$1")
  remove_host_files "$connection"
  on_client "$1" umount "$CLUSTER_BOARD" 2>/dev/null ||
    on_client "$1" umount -l "$CLUSTER_BOARD" 2>/dev/null || true
  cluster_end "$CLUSTER_DIR/client-$1.pid" "$connection"
}

# Mounts the board anew on a client whose mount died (a CephFS client the
# metadata server evicted stays dead until then).
remount_client() {
  client_down "$1"
  mount_client "$1"
  cluster_wait 200 on_client "$1" grep -q " $CLUSTER_BOARD fuse" /proc/self/mounts &&
    cluster_wait 200 on_client "$1" ls "$CLUSTER_BOARD"
}

clients_down() {
  local client
  for client in "${CLUSTER_CLIENTS[@]}"; do
    [ -s "$CLUSTER_DIR/holder-$client.pid" ] || continue
    reconnect "$client" 2>/dev/null || true
    client_down "$client"
    cluster_end "$CLUSTER_DIR/holder-$client.pid"
  done
}

# Ends the clients, then the engine's servers, then the hosts: once
# started, from the EXIT trap or by the caller.
cluster_down() {
  trap - EXIT
  [ -n "${CLUSTER_DIR:-}" ] && [ -d "$CLUSTER_DIR" ] || return 0
  clients_down
  servers_down
  hosts_down
}

# Once the servers are ended: checks that no process and no mount is left,
# removes the namespaces and CLUSTER_DIR, and gives the machine lock back.
# Fails when something was left.
hosts_down() {
  local pid left=0 ns
  for pid in /proc/[0-9]*; do
    if tr '\0' ' ' 2>/dev/null <"$pid/cmdline" | grep -q -- "$CLUSTER_DIR"; then
      echo "left running: $(tr '\0' ' ' <"$pid/cmdline")" >&2
      left=1
    fi
  done
  for ns in "${CLUSTER_NAMESPACES[@]}"; do
    if [ -n "$(ip netns pids "$ns" 2>/dev/null)" ]; then
      echo "left running in $ns: $(ip netns pids "$ns" | tr '\n' ' ')" >&2
      left=1
    fi
    ip netns del "$ns" 2>/dev/null || true
  done
  if grep -q -- "$CLUSTER_DIR" /proc/mounts; then echo "left mounted: $CLUSTER_BOARD" >&2; left=1; fi
  [ "$left" -eq 0 ] && rm -rf "$CLUSTER_DIR"
  flock -u 8 2>/dev/null || true
  CLUSTER_DIR=
  return "$left"
}
