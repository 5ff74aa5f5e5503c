# A GlusterFS board shared by two hosts, all on this machine. Sourced by the
# test and the benchmark; needs root.
#
# One server network namespace holds a bridge, glusterd and a replica
# volume of two bricks on local directories. Two client namespaces, each
# with its own address on the bridge and its own mount namespace, mount the
# volume at the same path, so the server sees two hosts and every node sees
# one board path. Nothing is reachable from, or reaches, the machine's own
# network. Everything started is ended by its pid.
#
#   cluster_up safe|defaults   start it; sets CLUSTER_DIR and CLUSTER_BOARD
#   on_client a|b COMMAND...   run COMMAND on one client (its net and mounts)
#   volume_cli ARGS...         the gluster command line, on the server
#   make_board a|b DIRECTORY   a board there: count 0, templates in D0\ showing it
#   cluster_down               end it all and check that nothing is left

CLUSTER_SUBNET=10.213.0
CLUSTER_SERVER=$CLUSTER_SUBNET.1
CLUSTER_VOLUME=board
# glusterd listens on its fixed port and the brick processes keep sockets
# under /var/run/gluster: one cluster per machine at a time.
CLUSTER_MACHINE_LOCK=/run/lock/salutron-gluster.lock

cluster_packages() {
  local missing=()
  command -v glusterd >/dev/null 2>&1 || missing+=(glusterfs-server)
  command -v glusterfs >/dev/null 2>&1 || missing+=(glusterfs-client)
  command -v ip >/dev/null 2>&1 || missing+=(iproute2)
  command -v nsenter >/dev/null 2>&1 || missing+=(util-linux)
  command -v strace >/dev/null 2>&1 || missing+=(strace)
  command -v bc >/dev/null 2>&1 || missing+=(bc)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

volume_cli() {
  ip netns exec "$CLUSTER_NS_S" gluster --mode=script --glusterd-sock="$CLUSTER_DIR/cli.socket" \
    --log-file="$CLUSTER_DIR/log/cli.log" "$@"
}

on_client() {
  local holder
  holder=$(cat "$CLUSTER_DIR/holder-$1.pid")
  shift
  nsenter -t "$holder" -m -n "$@"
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

cluster_up() {
  local mode=$1
  [ "$(id -u)" -eq 0 ] || { echo "the GlusterFS board needs root" >&2; return 1; }
  [ -c /dev/fuse ] || { echo "no /dev/fuse on this machine" >&2; return 1; }
  cluster_packages
  exec 8>"$CLUSTER_MACHINE_LOCK"
  flock -w 900 8 || { echo "another GlusterFS board kept $CLUSTER_MACHINE_LOCK" >&2; return 1; }
  CLUSTER_DIR=$(mktemp -d /tmp/salutron-gluster.XXXXXX)
  CLUSTER_BOARD=$CLUSTER_DIR/board
  local tag=${CLUSTER_DIR##*.}
  CLUSTER_NS_S=salutron-s-$tag
  CLUSTER_NS_A=salutron-a-$tag
  CLUSTER_NS_B=salutron-b-$tag
  mkdir -p "$CLUSTER_DIR"/{state,run,log,brick1,brick2,board}
  trap cluster_down EXIT

  local ns
  for ns in "$CLUSTER_NS_S" "$CLUSTER_NS_A" "$CLUSTER_NS_B"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip -n "$CLUSTER_NS_S" link add br0 type bridge
  ip -n "$CLUSTER_NS_S" addr add "$CLUSTER_SERVER/24" dev br0
  ip -n "$CLUSTER_NS_S" link set br0 up
  local client host=2
  for client in a b; do
    ns=CLUSTER_NS_${client^^}
    ip -n "$CLUSTER_NS_S" link add "v$client" type veth peer name eth0 netns "${!ns}"
    ip -n "$CLUSTER_NS_S" link set "v$client" master br0 up
    ip -n "${!ns}" addr add "$CLUSTER_SUBNET.$host/24" dev eth0
    ip -n "${!ns}" link set eth0 up
    host=$((host + 1))
  done

  cat >"$CLUSTER_DIR/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $CLUSTER_DIR/state
    option run-directory $CLUSTER_DIR/run
    option glusterd-sockfile $CLUSTER_DIR/cli.socket
    option transport-type socket
    option transport.socket.bind-address $CLUSTER_SERVER
    option transport.socket.listen-port 24007
    option transport.socket.read-fail-log off
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
  ip netns exec "$CLUSTER_NS_S" glusterd -N -f "$CLUSTER_DIR/glusterd.vol" \
    -l "$CLUSTER_DIR/log/glusterd.log" </dev/null >/dev/null 2>&1 &
  echo $! >"$CLUSTER_DIR/glusterd.pid"
  cluster_wait 300 volume_cli volume list || { echo "glusterd did not start" >&2; return 1; }
  # Both bricks on the one server: replica 2 there needs force.
  volume_cli volume create "$CLUSTER_VOLUME" replica 2 \
    "$CLUSTER_SERVER:$CLUSTER_DIR/brick1" "$CLUSTER_SERVER:$CLUSTER_DIR/brick2" force >/dev/null
  local mountOptions=()
  if [ "$mode" = safe ]; then
    volume_cli volume set "$CLUSTER_VOLUME" performance.stat-prefetch off >/dev/null
    mountOptions=(--entry-timeout=0 --attribute-timeout=0 --negative-timeout=0)
  fi
  volume_cli volume start "$CLUSTER_VOLUME" >/dev/null

  for client in a b; do
    ns=CLUSTER_NS_${client^^}
    # The holder keeps the client's namespaces; `ip netns exec` gives it a
    # mount namespace of its own, where the volume is mounted.
    ip netns exec "${!ns}" sleep infinity </dev/null >/dev/null 2>&1 &
    echo $! >"$CLUSTER_DIR/holder-$client.pid"
    cluster_wait 50 on_client "$client" true
    on_client "$client" glusterfs --volfile-server="$CLUSTER_SERVER" --volfile-id="$CLUSTER_VOLUME" \
      "${mountOptions[@]}" -p "$CLUSTER_DIR/client-$client.pid" -l "$CLUSTER_DIR/log/client-$client.log" \
      "$CLUSTER_BOARD"
    cluster_wait 100 on_client "$client" grep -q " $CLUSTER_BOARD fuse.glusterfs " /proc/self/mounts ||
      { echo "client $client did not mount the volume" >&2; return 1; }
  done
  cluster_wait 100 on_client a touch "$CLUSTER_BOARD/.ready" &&
    cluster_wait 100 on_client b test -e "$CLUSTER_BOARD/.ready" ||
    { echo "the volume does not reach both clients" >&2; return 1; }
  on_client a rm "$CLUSTER_BOARD/.ready"
}

# Ends one pid from a pid file, first politely, then for good.
cluster_end() {
  local file=$1 pid
  [ -s "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

cluster_down() {
  trap - EXIT
  [ -n "${CLUSTER_DIR:-}" ] && [ -d "$CLUSTER_DIR" ] || return 0
  local client file pid left=0
  for client in a b; do
    [ -s "$CLUSTER_DIR/holder-$client.pid" ] || continue
    on_client "$client" umount "$CLUSTER_BOARD" 2>/dev/null ||
      on_client "$client" umount -l "$CLUSTER_BOARD" 2>/dev/null || true
    cluster_end "$CLUSTER_DIR/client-$client.pid"
    cluster_end "$CLUSTER_DIR/holder-$client.pid"
  done
  # The bricks and the self-heal daemon write their pid files under run/
  # and keep their sockets in the system's gluster directory.
  local pidFiles=() sockets=()
  mapfile -t pidFiles < <(find "$CLUSTER_DIR/run" -name '*.pid' 2>/dev/null)
  for file in "${pidFiles[@]}"; do
    [ -s "$file" ] || continue
    sockets+=($(tr '\0' '\n' <"/proc/$(cat "$file")/cmdline" 2>/dev/null | grep -A1 -x -- -S | grep /var/run/gluster/ || true))
  done
  if [ -s "$CLUSTER_DIR/glusterd.pid" ] && kill -0 "$(cat "$CLUSTER_DIR/glusterd.pid")" 2>/dev/null; then
    volume_cli volume stop "$CLUSTER_VOLUME" force >/dev/null 2>&1 || true
  fi
  for file in "${pidFiles[@]}"; do cluster_end "$file"; done
  cluster_end "$CLUSTER_DIR/glusterd.pid"
  for pid in /proc/[0-9]*; do
    if tr '\0' ' ' 2>/dev/null <"$pid/cmdline" | grep -q -- "$CLUSTER_DIR"; then
      echo "left running: $(tr '\0' ' ' <"$pid/cmdline")" >&2
      left=1
    fi
  done
  local ns
  for ns in "$CLUSTER_NS_A" "$CLUSTER_NS_B" "$CLUSTER_NS_S"; do ip netns del "$ns" 2>/dev/null || true; done
  if grep -q -- "$CLUSTER_DIR" /proc/mounts; then echo "left mounted: $CLUSTER_BOARD" >&2; left=1; fi
  local logName=${CLUSTER_DIR#/}
  rm -f "${sockets[@]}" /var/log/glusterfs/bricks/"${logName//\//-}"-brick[12].log
  [ "$left" -eq 0 ] && rm -rf "$CLUSTER_DIR"
  flock -u 8 2>/dev/null || true
  CLUSTER_DIR=
  return "$left"
}
