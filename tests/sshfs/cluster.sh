# An sshfs board shared by two hosts, all on this machine
# (tests/cluster/hosts.sh). Sourced by the board test; needs root.
#
# The server namespace holds an sshd of its own (its own host key and
# configuration, root's login by a key made for this cluster alone, the
# SFTP server in process); each client mounts the server's export
# directory with its own sshfs. sshfs keeps a lock on the host that took
# it: the board test checks that the program refuses such a board.
#
#   cluster_up [MODE]   start it (there is one mode); sets CLUSTER_DIR and CLUSTER_BOARD
#   cluster_down        end it all and check that nothing is left
# and what hosts.sh gives (on_client, make_board, cut_off, reconnect).

. "$(dirname "${BASH_SOURCE[0]}")/../cluster/hosts.sh"

CLUSTER_NAME=sshfs
CLUSTER_SUBNET=10.216.0
CLUSTER_TAG=sshfs
# The board test's checks for this engine: its boards are refused.
CLUSTER_CHECKS=refused

mount_client() {
  on_client_started "$1" "$CLUSTER_DIR/client-$1.pid" sshfs -f \
    -o "IdentityFile=$CLUSTER_DIR/key,UserKnownHostsFile=$CLUSTER_DIR/known_hosts,StrictHostKeyChecking=yes,BatchMode=yes" \
    "root@$CLUSTER_SERVER:$CLUSTER_DIR/export" "$CLUSTER_BOARD" </dev/null >"$CLUSTER_DIR/log/client-$1.out" 2>&1
}

cluster_up() {
  cluster_packages sshfs:sshfs openssh-server:sshd openssh-client:ssh-keygen
  hosts_up "$CLUSTER_NAME" || return 1
  mkdir -p "$CLUSTER_DIR/export"
  chmod 755 "$CLUSTER_DIR/export"
  ssh-keygen -q -t ed25519 -N '' -f "$CLUSTER_DIR/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$CLUSTER_DIR/key"
  cp "$CLUSTER_DIR/key.pub" "$CLUSTER_DIR/authorized_keys"
  echo "$CLUSTER_SERVER $(cat "$CLUSTER_DIR/host_key.pub")" >"$CLUSTER_DIR/known_hosts"
  cat >"$CLUSTER_DIR/sshd_config" <<END
ListenAddress $CLUSTER_SERVER
HostKey $CLUSTER_DIR/host_key
PidFile none
AuthorizedKeysFile $CLUSTER_DIR/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
END
  # sshd's privilege separation directory, made here when the machine has
  # none (no sshd of its own started), and removed again.
  if [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd
    touch "$CLUSTER_DIR/made-run-sshd"
  fi
  ip netns exec "$CLUSTER_NS_S" /usr/sbin/sshd -D -e -f "$CLUSTER_DIR/sshd_config" </dev/null \
    >"$CLUSTER_DIR/log/sshd.out" 2>&1 8>&- &
  echo $! >"$CLUSTER_DIR/sshd.pid"
  listening() { ip netns exec "$CLUSTER_NS_S" ss -Hltn "src $CLUSTER_SERVER:22" | grep -q LISTEN; }
  cluster_wait 100 listening || { echo "sshd did not start: $(tail -n 2 "$CLUSTER_DIR/log/sshd.out")" >&2; return 1; }
  clients_up
}

servers_down() {
  cluster_end "$CLUSTER_DIR/sshd.pid"
  if [ -e "$CLUSTER_DIR/made-run-sshd" ]; then rmdir /run/sshd 2>/dev/null || true; fi
}
