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

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  port=${3:-55432}
  if [ -f "$state/env" ] && as_owner "$BIN/pg_ctl" -D "$state/data" status >/dev/null 2>&1; then
    echo "pg-test-server: already running in $state"; exit 0
  fi
  rm -rf "$state"; mkdir -p "$state"; chmod 755 "$state"
  [ "$(id -u)" -eq 0 ] && chown nobody "$state"
  as_owner "$BIN/initdb" -D "$state/data" -U test --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync >"$state/initdb.log" 2>&1 \
    || { cat "$state/initdb.log" >&2; exit 1; }
  if ! as_owner "$BIN/pg_ctl" -D "$state/data" -l "$state/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$state -c fsync=on" start >/dev/null; then
    cat "$state/server.log" >&2; exit 1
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
  if [ -d "$state/data" ]; then
    as_owner "$BIN/pg_ctl" -D "$state/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$state"
  ;;
*) echo "usage: $0 start|stop STATE_DIR [PORT]" >&2; exit 2 ;;
esac
