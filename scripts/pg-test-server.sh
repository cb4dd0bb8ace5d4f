#!/usr/bin/env bash
# A private PostgreSQL server for the tests, on a loopback port, in a
# temporary folder. Never touches the package's own cluster on port 5432.
#
#   pg-test-server.sh start STATE_DIR [PORT]   init + start, database "ped06300"
#   pg-test-server.sh stop STATE_DIR           stop and remove the folder
#
# On start it writes STATE_DIR/env with PED_PG_HOST, PED_PG_PORT,
# PED_PG_USER and PED_PG_DATABASE for the tests to read. A server that does
# not start fails with its log on stderr.
set -euo pipefail

BIN=/usr/lib/postgresql/15/bin
cmd=${1:-}; state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE_DIR [PORT]" >&2; exit 2; }

state=$(realpath -m "$state")

# As root, nobody runs the server, from the root folder: the caller's
# current folder may be out of its reach.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u nobody -- "$@"); else "$@"; fi
}

# Where the cluster lives: STATE_DIR itself, or the folder named in
# STATE_DIR/cluster (see start).
cluster_of() {
  if [ -f "$state/cluster" ]; then cat "$state/cluster"; else echo "$state"; fi
}

stop_cluster() {
  local cluster
  cluster=$(cluster_of)
  if [ -d "$cluster/data" ]; then
    as_owner "$BIN/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  [ "$cluster" = "$state" ] || rm -rf "$cluster"
}

case "$cmd" in
start)
  port=${3:-55432}
  if [ -f "$state/env" ] && as_owner "$BIN/pg_ctl" -D "$(cluster_of)/data" status >/dev/null 2>&1; then
    echo "pg-test-server: already running in $state"; exit 0
  fi
  [ -d "$state" ] && stop_cluster
  rm -rf "$state"; mkdir -p "$state"; chmod 755 "$state"
  cluster=$state
  if [ "$(id -u)" -eq 0 ]; then
    # As root the server runs as nobody, who must reach its folder through
    # every folder above it. A build tree in root's own home (0700, a
    # clone in /root) is out of its reach: the cluster then lives in a
    # private folder of its own under /tmp, named in STATE_DIR/cluster.
    if ! runuser -u nobody -- test -x "$state"; then
      cluster=$(mktemp -d /tmp/ped06300-pg.XXXXXX)
      chmod 755 "$cluster"
      echo "$cluster" >"$state/cluster"
    fi
    chown nobody "$cluster"
  fi
  as_owner "$BIN/initdb" -D "$cluster/data" -U test --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync >"$state/initdb.log" 2>&1 \
    || { cat "$state/initdb.log" >&2; exit 1; }
  if ! as_owner "$BIN/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$cluster -c fsync=on" start >/dev/null; then
    cat "$cluster/server.log" >&2; exit 1
  fi
  as_owner "$BIN/createdb" -h 127.0.0.1 -p "$port" -U test ped06300
  cat >"$state/env" <<ENV
PED_PG_HOST=127.0.0.1
PED_PG_PORT=$port
PED_PG_USER=test
PED_PG_DATABASE=ped06300
ENV
  echo "pg-test-server: running on 127.0.0.1:$port ($state)"
  ;;
stop)
  stop_cluster
  rm -rf "$state"
  ;;
*) echo "usage: $0 start|stop STATE_DIR [PORT]" >&2; exit 2 ;;
esac
