# A GlusterFS board shared by two hosts, all on this machine
# (tests/cluster/hosts.sh). Sourced by the board test and the benchmark;
# needs root.
#
# The server namespace holds glusterd and a replica volume of two bricks on
# local directories; each client mounts it with its own FUSE client.
#
#   cluster_up safe|defaults   start it; sets CLUSTER_DIR and CLUSTER_BOARD
#   volume_cli ARGS...         the gluster command line, on the server
#   glusterd_start             start glusterd (again, once ended by its pid)
#   on_server COMMAND...       run COMMAND where the bricks are (their mounts)
#   cluster_down               end it all and check that nothing is left
# and what hosts.sh gives (on_client, make_board, cut_off, reconnect).
#
# CLUSTER_BRICK_SIZE (say 16M) puts each brick on a disk of its own of that
# size, a tmpfs mounted in glusterd's mount namespace (gone with it), so
# that a brick's disk can fill up: disk1/ and disk2/, each holding brick/.
# A function volume_settings, when defined, is called before the volume
# starts (more `volume_cli volume set`).

. "$(dirname "${BASH_SOURCE[0]}")/../cluster/hosts.sh"

CLUSTER_NAME=GlusterFS
CLUSTER_SUBNET=10.213.0
CLUSTER_TAG=gluster
CLUSTER_VOLUME=board
# glusterd listens on its fixed port and the brick processes keep sockets
# under /var/run/gluster: one cluster per machine at a time.
CLUSTER_MACHINE_LOCK=/run/lock/salutron-gluster.lock

volume_cli() {
  ip netns exec "$CLUSTER_NS_S" gluster --mode=script --glusterd-sock="$CLUSTER_DIR/cli.socket" \
    --log-file="$CLUSTER_DIR/log/cli.log" "$@"
}

CLUSTER_MOUNT_OPTIONS=()
mount_client() {
  on_client "$1" glusterfs --volfile-server="$CLUSTER_SERVER" --volfile-id="$CLUSTER_VOLUME" \
    "${CLUSTER_MOUNT_OPTIONS[@]}" -p "$CLUSTER_DIR/client-$1.pid" -l "$CLUSTER_DIR/log/client-$1.log" \
    "$CLUSTER_BOARD"
}

# The bricks' directories, as glusterd sees them.
CLUSTER_BRICKS=()

glusterd_start() {
  local disks=
  [ -n "${CLUSTER_BRICK_SIZE:-}" ] &&
    disks="mount -t tmpfs -o size=$CLUSTER_BRICK_SIZE brick1 '$CLUSTER_DIR/disk1' &&
      mount -t tmpfs -o size=$CLUSTER_BRICK_SIZE brick2 '$CLUSTER_DIR/disk2' && "
  ip netns exec "$CLUSTER_NS_S" unshare -m --propagation private sh -c "$disks
    mkdir -p '$CLUSTER_DIR/disk1/brick' '$CLUSTER_DIR/disk2/brick' &&
    exec glusterd -N -f '$CLUSTER_DIR/glusterd.vol' -l '$CLUSTER_DIR/log/glusterd.log'" \
    </dev/null >/dev/null 2>&1 8>&- &
  echo $! >"$CLUSTER_DIR/glusterd.pid"
  cluster_wait 300 volume_cli volume list || { echo "glusterd did not start" >&2; return 1; }
}

on_server() { nsenter -t "$(cat "$CLUSTER_DIR/glusterd.pid")" -m "$@"; }

# How long after a host is cut off the servers give its lock away, at most,
# with the safe settings (server.tcp-user-timeout).
CLUSTER_GIVE_UP_SECONDS=15

cluster_up() {
  local mode=$1
  cluster_packages glusterfs-server:glusterd glusterfs-client:glusterfs
  hosts_up "$CLUSTER_NAME" || return 1
  mkdir -p "$CLUSTER_DIR"/{state,run,disk1,disk2}
  CLUSTER_BRICKS=("$CLUSTER_DIR/disk1/brick" "$CLUSTER_DIR/disk2/brick")
  cat >"$CLUSTER_DIR/glusterd.vol" <<END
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
END
  glusterd_start || return 1
  # Both bricks on the one server: replica 2 there needs force.
  volume_cli volume create "$CLUSTER_VOLUME" replica 2 \
    "$CLUSTER_SERVER:${CLUSTER_BRICKS[0]}" "$CLUSTER_SERVER:${CLUSTER_BRICKS[1]}" force >/dev/null
  CLUSTER_MOUNT_OPTIONS=()
  if [ "$mode" = safe ]; then
    volume_cli volume set "$CLUSTER_VOLUME" performance.stat-prefetch off >/dev/null
    CLUSTER_MOUNT_OPTIONS=(--entry-timeout=0 --attribute-timeout=0 --negative-timeout=0)
    # A host cut off loses its locks once the bricks give its connection
    # up: 10 s instead of 42.
    volume_cli volume set "$CLUSTER_VOLUME" server.tcp-user-timeout 10 >/dev/null
  fi
  if declare -F volume_settings >/dev/null; then volume_settings; fi
  volume_cli volume start "$CLUSTER_VOLUME" >/dev/null
  clients_up
}

servers_down() {
  # The bricks and the self-heal daemon write their pid files under run/
  # and keep their sockets in the system's gluster directory.
  local pidFiles=() sockets=() file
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
  local logName=${CLUSTER_DIR#/}
  rm -f "${sockets[@]}" /var/log/glusterfs/bricks/"${logName//\//-}"-disk[12]-brick.log
}
