#!/usr/bin/env bash
# A private PostgreSQL server for the tests and the benchmarks.
#   scripts/pg-test-server.sh start DIR   initdb in a new temporary folder,
#                                         start on a free port above 1024 of
#                                         127.0.0.1, write the database's
#                                         address to DIR/uri
#   scripts/pg-test-server.sh stop DIR    stop it and remove its folder
# The server never runs as root (initdb refuses it): as root it runs as the
# user "postgres" (or "nobody" where there is none).
set -euo pipefail

action=${1:?start or stop}
dir=${2:?folder}
bin=${PM_PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "No PostgreSQL server programs (initdb, pg_ctl) found under /usr/lib/postgresql; install the package postgresql (scripts/deps.sh)." >&2
  exit 1
fi

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=postgres
  id "$user" >/dev/null 2>&1 || user=nobody
  as_user=(runuser -u "$user" --)
fi

stop_server() {
  local data
  data=$(cat "$dir/datadir" 2>/dev/null || true)
  if [ -n "$data" ] && [ -f "$data/db/postmaster.pid" ]; then
    "${as_user[@]}" "$bin/pg_ctl" -D "$data/db" -m fast -w stop >/dev/null 2>&1 ||
      "${as_user[@]}" "$bin/pg_ctl" -D "$data/db" -m immediate stop >/dev/null 2>&1 || true
  fi
  case "$data" in */pellmark-pg.*) rm -rf "$data" ;; esac
  rm -f "$dir/uri" "$dir/datadir"
}

case "$action" in
start)
  mkdir -p "$dir"
  stop_server
  # In the temporary folder, which the server's user can reach wherever the
  # build folder is.
  data=$(mktemp -d "${TMPDIR:-/tmp}/pellmark-pg.XXXXXX")
  echo "$data" > "$dir/datadir"
  [ ${#as_user[@]} -eq 0 ] || chown "$user" "$data"
  chmod 700 "$data"
  "${as_user[@]}" "$bin/initdb" -D "$data/db" -U pellmark --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    echo "initdb failed:" >&2; tail -5 "$dir/initdb.log" >&2; exit 1; }
  for attempt in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    [ "$port" -gt 1024 ] || continue
    if "${as_user[@]}" "$bin/pg_ctl" -D "$data/db" -l "$data/server.log" -w -t 60 \
        -o "-p $port -h 127.0.0.1 -k $data -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null 2>&1; then
      "${as_user[@]}" "$bin/createdb" -h 127.0.0.1 -p "$port" -U pellmark pellmark
      echo "postgresql://127.0.0.1:$port/pellmark?user=pellmark" > "$dir/uri"
      cat "$dir/uri"
      exit 0
    fi
  done
  echo "The PostgreSQL test server did not start:" >&2
  tail -5 "$data/server.log" >&2 2>/dev/null || true
  stop_server
  exit 1
  ;;
stop)
  stop_server
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
