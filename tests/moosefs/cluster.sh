# A MooseFS board shared by two hosts, all on this machine
# (tests/cluster/hosts.sh). Sourced by the board test and the benchmark;
# needs root.
#
# The server namespace holds the master and one chunkserver on a local
# directory; each client mounts the file system with its own mfsmount.
#
#   cluster_up safe|defaults   start it; sets CLUSTER_DIR and CLUSTER_BOARD
#   cluster_down               end it all and check that nothing is left
# and what hosts.sh gives (on_client, make_board, cut_off, reconnect).

. "$(dirname "${BASH_SOURCE[0]}")/../cluster/hosts.sh"

CLUSTER_NAME=MooseFS
CLUSTER_SUBNET=10.215.0
CLUSTER_TAG=moosefs

CLUSTER_MOUNT_OPTIONS=()
mount_client() {
  on_client_started "$1" "$CLUSTER_DIR/client-$1.pid" mfsmount -f -H "$CLUSTER_SERVER" \
    "${CLUSTER_MOUNT_OPTIONS[@]}" "$CLUSTER_BOARD" </dev/null >"$CLUSTER_DIR/log/client-$1.out" 2>&1
}

# How long after a host is cut off the master gives its lock away, at most,
# with the safe settings (SESSION_SUSTAIN_TIME).
CLUSTER_GIVE_UP_SECONDS=80

cluster_up() {
  local mode=$1
  cluster_packages moosefs-master:mfsmaster moosefs-chunkserver:mfschunkserver moosefs-client:mfsmount moosefs-cli:mfscli
  hosts_up "$CLUSTER_NAME" || return 1
  mkdir -p "$CLUSTER_DIR"/{master,chunkserver,hdd}
  # An empty file system: the master's metadata header alone.
  printf 'MFSM NEW' >"$CLUSTER_DIR/master/metadata.mfs"
  local sustain=86400
  # A host cut off loses its session, and so its locks, once the master
  # gives it up: 10 s instead of a day.
  [ "$mode" = safe ] && sustain=10
  cat >"$CLUSTER_DIR/mfsmaster.cfg" <<END
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $CLUSTER_DIR/master
EXPORTS_FILENAME = $CLUSTER_DIR/mfsexports.cfg
TOPOLOGY_FILENAME = $CLUSTER_DIR/mfstopology.cfg
MATOML_LISTEN_HOST = $CLUSTER_SERVER
MATOCS_LISTEN_HOST = $CLUSTER_SERVER
MATOCL_LISTEN_HOST = $CLUSTER_SERVER
SESSION_SUSTAIN_TIME = $sustain
END
  echo '* / rw,alldirs,maproot=0:0' >"$CLUSTER_DIR/mfsexports.cfg"
  : >"$CLUSTER_DIR/mfstopology.cfg"
  cat >"$CLUSTER_DIR/mfschunkserver.cfg" <<END
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $CLUSTER_DIR/chunkserver
HDD_CONF_FILENAME = $CLUSTER_DIR/mfshdd.cfg
MASTER_HOST = $CLUSTER_SERVER
BIND_HOST = $CLUSTER_SERVER
CSSERV_LISTEN_HOST = $CLUSTER_SERVER
HDD_LEAVE_SPACE_DEFAULT = 64MiB
END
  echo "$CLUSTER_DIR/hdd" >"$CLUSTER_DIR/mfshdd.cfg"
  ip netns exec "$CLUSTER_NS_S" mfsmaster -f -c "$CLUSTER_DIR/mfsmaster.cfg" start </dev/null \
    >"$CLUSTER_DIR/log/master.out" 2>&1 &
  echo $! >"$CLUSTER_DIR/master.pid"
  cluster_wait 100 grep -q 'initialized properly' "$CLUSTER_DIR/log/master.out" ||
    { echo "the master did not start" >&2; return 1; }
  ip netns exec "$CLUSTER_NS_S" mfschunkserver -f -c "$CLUSTER_DIR/mfschunkserver.cfg" start </dev/null \
    >"$CLUSTER_DIR/log/chunkserver.out" 2>&1 &
  echo $! >"$CLUSTER_DIR/chunkserver.pid"
  cluster_wait 100 grep -q 'scanning folder .*complete' "$CLUSTER_DIR/log/chunkserver.out" ||
    { echo "the chunkserver did not start" >&2; return 1; }
  CLUSTER_MOUNT_OPTIONS=()
  [ "$mode" = safe ] && CLUSTER_MOUNT_OPTIONS=(-o mfsattrcacheto=0,mfsentrycacheto=0,mfsdirentrycacheto=0,mfsnegentrycacheto=0)
  clients_up || return 1
  # The root of the file system is everyone's to write: a board there
  # would be refused to root.
  on_client a chmod 755 "$CLUSTER_BOARD"
}

servers_down() {
  # The master writes its metadata out as it ends: it is given the time.
  cluster_end "$CLUSTER_DIR/chunkserver.pid"
  if [ -s "$CLUSTER_DIR/master.pid" ]; then
    kill "$(cat "$CLUSTER_DIR/master.pid")" 2>/dev/null || true
    cluster_wait 150 sh -c "! kill -0 $(cat "$CLUSTER_DIR/master.pid")" || true
    cluster_end "$CLUSTER_DIR/master.pid"
  fi
}
