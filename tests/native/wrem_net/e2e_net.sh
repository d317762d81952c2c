#!/usr/bin/env bash
# The one network of the e2e label: the private Tor network (tor_network.sh),
# the Nostr relay (relay.js) and the handle registry (the relay service's web
# endpoint, ../wrem_net2/registry.js), started once by the e2e_net fixture and
# stopped by its cleanup. Nothing leaves loopback.
#   e2e_net.sh start <state dir> <node modules>   writes <state dir>/net.json:
#       {"torrc": client torrc lines file, "relay": "ws://127.0.0.1:<port>",
#        "web": "http://127.0.0.1:<port>", "dir": <state dir>}
#   e2e_net.sh stop <state dir>
# Every process it starts is owned by a keeper process (its pid in
# <state dir>/keeper.pid): when the keeper ends (stop, or after three hours at
# the latest) the Tor nodes and the relay end by themselves, so a run that
# never reaches its cleanup leaves nothing behind for long.
set -euo pipefail
cmd=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

stop_net() {
  [ -d "$dir" ] || return 0
  "$here/tor_network.sh" stop "$dir/tor" || true
  for f in relay.pid web.pid keeper.pid; do
    if [ -f "$dir/$f" ]; then
      pid=$(cat "$dir/$f")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$dir/$f"
    fi
  done
  rm -f "$dir/net.json"
}

if [ "$cmd" = stop ]; then
  stop_net
  exit 0
fi

modules=$3
if [ ! -d "$modules/@nostr-relay/event-repository-sqlite" ]; then
  echo "e2e_net: the test relay is not installed in $modules (run scripts/setup.sh)" >&2
  exit 1
fi
stop_net
rm -rf "$dir"
mkdir -p "$dir"

setsid sleep 10800 </dev/null >/dev/null 2>&1 &
keeper=$!
echo "$keeper" > "$dir/keeper.pid"

VELMO_NET_OWNER=$keeper NODE_PATH=$modules setsid node "$here/relay.js" </dev/null >"$dir/relay.out" 2>"$dir/relay.err" &
echo $! > "$dir/relay.pid"
port=""
for _ in $(seq 1 200); do
  port=$(awk '/^PORT /{print $2; exit}' "$dir/relay.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "e2e_net: the test relay did not start: $(cat "$dir/relay.err")" >&2
  stop_net
  exit 1
fi

VELMO_NET_OWNER=$keeper setsid node "$here/../wrem_net2/registry.js" </dev/null >"$dir/web.out" 2>"$dir/web.err" &
echo $! > "$dir/web.pid"
web=""
for _ in $(seq 1 200); do
  web=$(awk '/^PORT /{print $2; exit}' "$dir/web.out" 2>/dev/null || true)
  [ -n "$web" ] && break
  sleep 0.1
done
if [ -z "$web" ]; then
  echo "e2e_net: the test registry did not start: $(cat "$dir/web.err")" >&2
  stop_net
  exit 1
fi

base=$((21000 + ($$ % 3800) * 10))
if ! VELMO_NET_OWNER=$keeper "$here/tor_network.sh" start "$dir/tor" "$base" >"$dir/net.out" 2>"$dir/net.err"; then
  echo "e2e_net: the private Tor network did not come up: $(cat "$dir/net.err")" >&2
  stop_net
  exit 1
fi
printf '{"torrc":"%s","relay":"ws://127.0.0.1:%s","web":"http://127.0.0.1:%s","dir":"%s"}\n' \
  "$dir/tor/client.torrc" "$port" "$web" "$dir" \
  > "$dir/net.json.new"
mv "$dir/net.json.new" "$dir/net.json"
echo "e2e_net: up (relay port $port, registry port $web, Tor ports from $base)"
