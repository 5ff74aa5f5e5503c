# A CephFS board shared by two hosts, all on this machine
# (tests/cluster/hosts.sh). Sourced by the board test and the benchmark;
# needs root.
#
# The server namespace holds one monitor, one OSD that keeps its objects in
# memory (memstore: no disk image, nothing on disk but its small meta
# files) and one metadata server, without authentication; each client
# mounts the file system with its own ceph-fuse.
#
#   cluster_up safe|defaults   start it; sets CLUSTER_DIR and CLUSTER_BOARD
#   ceph_cli ARGS...           the ceph command line, on the server
#   cluster_down               end it all and check that nothing is left
# and what hosts.sh gives (on_client, make_board, cut_off, reconnect).

. "$(dirname "${BASH_SOURCE[0]}")/../cluster/hosts.sh"

CLUSTER_NAME=CephFS
CLUSTER_SUBNET=10.214.0
CLUSTER_TAG=ceph

ceph_cli() { ip netns exec "$CLUSTER_NS_S" timeout 60 ceph -c "$CLUSTER_DIR/ceph.conf" "$@"; }

# Starts a daemon in the server namespace, its pid in NAME.pid.
ceph_daemon() {
  local name=$1
  shift
  ip netns exec "$CLUSTER_NS_S" "$@" -c "$CLUSTER_DIR/ceph.conf" -f </dev/null \
    >"$CLUSTER_DIR/log/$name.out" 2>&1 &
  echo $! >"$CLUSTER_DIR/$name.pid"
}

mount_client() {
  on_client_started "$1" "$CLUSTER_DIR/client-$1.pid" ceph-fuse -c "$CLUSTER_DIR/ceph.conf" -f \
    "$CLUSTER_BOARD" </dev/null >"$CLUSTER_DIR/log/client-$1.out" 2>&1
}

# How long after a host is cut off the metadata server gives its lock
# away, at most, with the settings of cluster_up (session_timeout).
CLUSTER_GIVE_UP_SECONDS=40

cluster_up() {
  local mode=$1
  cluster_packages ceph-mon ceph-osd ceph-mgr ceph-mds ceph-fuse ceph-common
  hosts_up "$CLUSTER_NAME" || return 1
  mkdir -p "$CLUSTER_DIR"/{mon/mon.a,osd/osd.0,mds/mds.a,run}
  local fsid
  fsid=$(cat /proc/sys/kernel/random/uuid)
  cat >"$CLUSTER_DIR/ceph.conf" <<END
[global]
fsid = $fsid
mon host = v2:$CLUSTER_SERVER:3300
public network = $CLUSTER_SUBNET.0/24
ms bind msgr1 = false
auth cluster required = none
auth service required = none
auth client required = none
auth allow insecure global id reclaim = true
osd pool default size = 1
osd pool default min size = 1
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon data avail warn = 1
mon data avail crit = 0
osd objectstore = memstore
memstore device bytes = 268435456
run dir = $CLUSTER_DIR/run
admin socket = $CLUSTER_DIR/run/\$name.\$pid.asok
log file = $CLUSTER_DIR/log/\$name.log
pid file = $CLUSTER_DIR/run/\$name.pid
keyring = $CLUSTER_DIR/keyring
mon data = $CLUSTER_DIR/mon/\$name
osd data = $CLUSTER_DIR/osd/\$name
mds data = $CLUSTER_DIR/mds/\$name
mon cluster log file = $CLUSTER_DIR/log/cluster.log
[client]
log file = $CLUSTER_DIR/log/\$name.\$pid.log
END
  monmaptool --create --addv a "[v2:$CLUSTER_SERVER:3300]" --fsid "$fsid" "$CLUSTER_DIR/monmap" >/dev/null
  ceph-authtool --create-keyring "$CLUSTER_DIR/keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  ip netns exec "$CLUSTER_NS_S" ceph-mon -c "$CLUSTER_DIR/ceph.conf" --mkfs -i a \
    --monmap "$CLUSTER_DIR/monmap" >"$CLUSTER_DIR/log/mkfs.out" 2>&1
  ceph_daemon mon ceph-mon -i a
  cluster_wait 300 ceph_cli -s || { echo "the monitor did not start" >&2; return 1; }
  local osd
  osd=$(cat /proc/sys/kernel/random/uuid)
  ceph_cli osd new "$osd" >/dev/null
  ip netns exec "$CLUSTER_NS_S" ceph-osd -c "$CLUSTER_DIR/ceph.conf" -i 0 --mkfs --osd-uuid "$osd" \
    >>"$CLUSTER_DIR/log/mkfs.out" 2>&1
  ceph_daemon osd ceph-osd -i 0
  local pool
  for pool in meta data; do
    ceph_cli osd pool create "$pool" 8 8 >/dev/null 2>&1
    ceph_cli osd pool set "$pool" size 1 --yes-i-really-mean-it >/dev/null 2>&1
  done
  ceph_cli fs new board meta data >/dev/null 2>&1
  # A host cut off loses its session, and so its locks, once the metadata
  # server gives it up: 30 s (its least) instead of 60.
  if [ "$mode" = safe ]; then ceph_cli fs set board session_timeout 30 >"$CLUSTER_DIR/log/settings.out" 2>&1; fi
  ceph_daemon mds ceph-mds -i a
  mds_active() { ceph_cli mds stat | grep -q 'up:active'; }
  cluster_wait 600 mds_active || { echo "the metadata server did not start" >&2; return 1; }
  clients_up || return 1
  # The root of the file system is root's: no one else may write it.
  on_client a chmod 755 "$CLUSTER_BOARD"
}

servers_down() {
  local daemon
  for daemon in mds osd mon; do cluster_end "$CLUSTER_DIR/$daemon.pid"; done
}
