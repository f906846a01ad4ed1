#!/usr/bin/env bash
# Runs a command beside a private PostgreSQL 15 cluster of its own:
#   private-postgres.sh COMMAND [ARG...]
# The cluster lives in a new folder under /tmp with its own port on 127.0.0.1 and its own socket
# folder, so it starts beside a PostgreSQL the machine already runs and leaves that one alone.
# initdb and the server refuse to run as root, so as root they run as the `postgres` user (as
# anyone else, as that user). COMMAND sees:
#   VELMORA_TEST_POSTGRES           postgresql://velmora:PASSWORD@127.0.0.1:PORT/velmora_board,
#                                   an empty database owned by a password-checked role (also as
#                                   VELMORA_TEST_PG)
#   VELMORA_TEST_POSTGRES_ADMIN     psql's command line as the cluster's superuser, over the socket
#   VELMORA_TEST_POSTGRES_CONTROL   a command taking stop or start, to take the server away under
#                                   a running board and give it back (same port, same data)
# The script ends with COMMAND's status; the cluster is stopped and its folder removed afterwards,
# also when this script itself is killed (a watcher outlives it for that).
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

bin=/usr/lib/postgresql/15/bin
if [ ! -x "$bin/initdb" ]; then
  echo "private-postgres: $bin/initdb not found (install postgresql-15, ./setup.sh does)" >&2
  exit 1
fi

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "private-postgres: no postgres user to run the cluster as" >&2; exit 1; }
  as_owner=(setpriv --reuid=postgres --regid=postgres --init-groups --reset-env)
fi

dir="$(mktemp -d /tmp/velmora-postgres.XXXXXX)"
chmod 755 "$dir"
mkdir "$dir/socket"
[ "${#as_owner[@]}" -eq 0 ] || chown postgres:postgres "$dir" "$dir/socket"

stop_and_remove() {
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop_and_remove EXIT

password="$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" >"$dir/password"
[ "${#as_owner[@]}" -eq 0 ] || chown postgres:postgres "$dir/password"
# The superuser comes in over the socket only; everyone over TCP gives the password, as a board
# server in production does.
if ! "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U postgres --encoding=UTF8 --locale=C.UTF-8 \
       --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1; then
  cat "$dir/initdb.log" >&2
  exit 1
fi

# A free port: nothing answers on it now; should another process take it before the server
# binds, the start fails and the next port is tried.
port=""
for _ in 1 2 3 4 5 6 7 8; do
  candidate=$((20000 + RANDOM % 30000))
  if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then continue; fi
  cat >"$dir/data/postgresql.auto.conf" <<EOF
port = $candidate
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/socket'
max_connections = 200
EOF
  [ "${#as_owner[@]}" -eq 0 ] || chown postgres:postgres "$dir/data/postgresql.auto.conf"
  if "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null 2>&1; then
    port="$candidate"
    break
  fi
done
if [ -z "$port" ]; then
  echo "private-postgres: the server did not start:" >&2
  cat "$dir/server.log" >&2 || true
  exit 1
fi

admin=("$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U postgres -d postgres)
"${as_owner[@]}" "${admin[@]}" \
  -c "CREATE ROLE velmora LOGIN PASSWORD '$password'" \
  -c "CREATE DATABASE velmora_board OWNER velmora ENCODING 'UTF8' TEMPLATE template0"

# stop: a fast shutdown, as an administrator's restart or a failover does to the board's
# connections; start: the same cluster back on the same port.
cat >"$dir/control" <<EOF
#!/bin/sh
case "\$1" in
  stop) exec ${as_owner[*]} $bin/pg_ctl -D $dir/data -m fast -w -t 30 stop ;;
  start) exec ${as_owner[*]} $bin/pg_ctl -D $dir/data -l $dir/server.log -w -t 60 start ;;
  *) echo "usage: \$0 stop|start" >&2; exit 2 ;;
esac
EOF
chmod 755 "$dir/control"

# Should this script be killed (a test run's time limit), the watcher still stops the cluster.
watched=$$
setsid bash -c "while kill -0 $watched 2>/dev/null; do sleep 2; done
  ${as_owner[*]} $bin/pg_ctl -D $dir/data -m immediate -w -t 20 stop >/dev/null 2>&1; rm -rf $dir" \
  </dev/null >/dev/null 2>&1 &

export VELMORA_TEST_POSTGRES="postgresql://velmora:$password@127.0.0.1:$port/velmora_board"
# The name the store's own tests look for.
export VELMORA_TEST_PG="$VELMORA_TEST_POSTGRES"
export VELMORA_TEST_POSTGRES_ADMIN="${as_owner[*]} ${admin[*]}"
export VELMORA_TEST_POSTGRES_CONTROL="$dir/control"
# The names the store's own restart test looks for.
export VELMORA_TEST_PG_STOP="$dir/control stop"
export VELMORA_TEST_PG_START="$dir/control start"
status=0
"$@" || status=$?
exit "$status"
