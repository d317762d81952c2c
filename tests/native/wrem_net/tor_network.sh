#!/usr/bin/env bash
# A private Tor network on loopback for the end-to-end tests: three directory
# authorities that also relay, four relays (two of them exits, whose streams
# leave from 127.0.0.1 only and have no name server, so that they reach
# loopback services and nothing else). Nothing leaves loopback.
#   tor_network.sh start <dir> <base port>   prints the client's torrc lines file
#   tor_network.sh stop <dir>                stops every node it started
# With VELMO_NET_OWNER set to a process id, every node also ends once that
# process is gone. With VELMO_NET_BRIDGE=1 the network also has a bridge relay
# (not in the consensus) with an obfs4 server transport; its client bridge line
# is written to <dir>/bridge.line.
set -euo pipefail
cmd=$1
dir=$2
TOR=${VELMO_TOR_BIN:-tor}

stop_all() {
  local f pid pids=()
  for f in "$dir"/*/tor.pid; do
    [ -f "$f" ] || continue
    pid=$(cat "$f" 2>/dev/null || true)
    [ -n "$pid" ] && pids+=("$pid")
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -f "$dir"/*/tor.pid
}

if [ "$cmd" = stop ]; then
  stop_all
  exit 0
fi

base=$3
mkdir -p "$dir"
echo "nameserver 127.0.0.1" > "$dir/resolv.conf"
auths=(a1 a2 a3)
relays=(r1 r2 x1 x2)
bridges=()
if [ "${VELMO_NET_BRIDGE:-}" = 1 ]; then bridges=(b1); fi
declare -A orport dirport
p=$base
for n in "${auths[@]}"; do orport[$n]=$p; dirport[$n]=$((p + 1)); p=$((p + 2)); done
for n in "${relays[@]}"; do orport[$n]=$p; p=$((p + 1)); done
obfs4port=$p
for n in "${bridges[@]}"; do orport[$n]=$((p + 1)); p=$((p + 2)); done

# Keys: authority certificates and every server's relay fingerprint.
declare -A v3ident fpr
for n in "${auths[@]}" "${relays[@]}" "${bridges[@]}"; do
  d="$dir/$n"
  mkdir -p "$d/keys"
  chmod 700 "$d"
  if [[ " ${auths[*]} " == *" $n "* ]]; then
    echo "" | tor-gencert --create-identity-key -m 12 -a "127.0.0.1:${dirport[$n]}" \
      -i "$d/keys/authority_identity_key" -s "$d/keys/authority_signing_key" \
      -c "$d/keys/authority_certificate" --passphrase-fd 0 >/dev/null 2>&1
    v3ident[$n]=$(awk '/^fingerprint /{print $2}' "$d/keys/authority_certificate")
  fi
  printf 'DataDirectory %s\nORPort 127.0.0.1:%s\nNickname %s\nAddress 127.0.0.1\nSocksPort 0\n' \
    "$d" "${orport[$n]}" "$n" > "$d/fp.torrc"
  "$TOR" --defaults-torrc /dev/null -f "$d/fp.torrc" --list-fingerprint >/dev/null 2>&1
  fpr[$n]=$(awk '{print $2}' "$d/fingerprint")
done

dirlines=""
for n in "${auths[@]}"; do
  dirlines+="DirAuthority $n orport=${orport[$n]} no-v2 v3ident=${v3ident[$n]} 127.0.0.1:${dirport[$n]} ${fpr[$n]}"$'\n'
done
exits="${fpr[x1]},${fpr[x2]}"
now=$(date +%s)
offset=$(( (now + 7) % 10 ))

common() {
  local n=$1
  cat <<EOT
TestingTorNetwork 1
DataDirectory $dir/$n
Nickname $n
Log notice file $dir/$n/notice.log
PidFile $dir/$n/tor.pid
RunAsDaemon 1
UseDefaultFallbackDirs 0
OutboundBindAddress 127.0.0.1
ClientUseIPv6 0
NumCPUs 1
SocksPort 0
Address 127.0.0.1
ORPort 127.0.0.1:${orport[$n]}
AssumeReachable 1
ContactInfo test@localhost
ServerDNSResolvConfFile $dir/resolv.conf
ServerDNSDetectHijacking 0
ServerDNSAllowBrokenConfig 1
$dirlines
EOT
  # Nodes end by themselves when the program that owns the network is gone.
  if [ -n "${VELMO_NET_OWNER:-}" ]; then echo "__OwningControllerProcess $VELMO_NET_OWNER"; fi
}

for n in "${auths[@]}" "${relays[@]}"; do
  {
    common "$n"
    if [[ "$n" == x* ]]; then
      printf 'ExitRelay 1\nOutboundBindAddressExit 127.0.0.1\nExitPolicyRejectPrivate 0\nExitPolicyRejectLocalInterfaces 0\nExitPolicy accept 127.0.0.1:*\nExitPolicy accept *:*\n'
    else
      printf 'ExitRelay 0\nExitPolicy reject *:*\n'
    fi
    if [[ " ${auths[*]} " == *" $n "* ]]; then
      cat <<EOT
AuthoritativeDirectory 1
V3AuthoritativeDirectory 1
DirPort 127.0.0.1:${dirport[$n]}
TestingV3AuthInitialVotingInterval 10 seconds
TestingV3AuthInitialVoteDelay 2 seconds
TestingV3AuthInitialDistDelay 2 seconds
V3AuthVotingInterval 10 seconds
V3AuthVoteDelay 2 seconds
V3AuthDistDelay 2 seconds
TestingV3AuthVotingStartOffset $offset seconds
TestingDirAuthVoteGuard 127.0.0.0/8
TestingDirAuthVoteHSDir 127.0.0.0/8
TestingDirAuthVoteExit $exits
TestingDirAuthVoteExitIsStrict 1
AuthDirVoteStableGuaranteeMinUptime 0
EOT
    else
      echo "TestingServerConsensusDownloadInitialDelay 9"
    fi
  } > "$dir/$n/torrc"
done

for n in "${bridges[@]}"; do
  {
    common "$n"
    cat <<EOT
BridgeRelay 1
PublishServerDescriptor 0
ExitRelay 0
ExitPolicy reject *:*
ServerTransportPlugin obfs4 exec $(command -v obfs4proxy || echo /usr/bin/obfs4proxy)
ServerTransportListenAddr obfs4 127.0.0.1:$obfs4port
ExtORPort auto
TestingServerConsensusDownloadInitialDelay 9
EOT
  } > "$dir/$n/torrc"
done

for n in "${auths[@]}" "${relays[@]}" "${bridges[@]}"; do
  "$TOR" --defaults-torrc /dev/null -f "$dir/$n/torrc" >"$dir/$n/stdout.log" 2>&1 || {
    echo "tor_network: $n did not start" >&2
    stop_all
    exit 1
  }
done

# Ready when every relay has bootstrapped and the consensus lists all seven.
consensus_ok() {
  local got
  got=$(exec 3<>"/dev/tcp/127.0.0.1/${dirport[a1]}" &&
    printf 'GET /tor/status-vote/current/consensus HTTP/1.0\r\n\r\n' >&3 && cat <&3) || return 1
  [ "$(grep -c '^r ' <<<"$got")" -ge 7 ] && [ "$(grep -c '^s .*HSDir.*Running' <<<"$got")" -ge 7 ]
}
ready=0
for _ in $(seq 1 600); do
  all=1
  for n in "${relays[@]}" "${auths[@]}" "${bridges[@]}"; do
    grep -q 'Bootstrapped 100%' "$dir/$n/notice.log" 2>/dev/null || { all=0; break; }
  done
  for n in "${bridges[@]}"; do
    [ -s "$dir/$n/pt_state/obfs4_bridgeline.txt" ] || all=0
  done
  if [ $all = 1 ] && consensus_ok; then ready=1; break; fi
  sleep 0.2
done
if [ $ready != 1 ]; then
  echo "tor_network: the network did not come up within 120 s" >&2
  stop_all
  exit 1
fi

{
  echo "TestingTorNetwork 1"
  echo "UseDefaultFallbackDirs 0"
  echo "PathsNeededToBuildCircuits 0.25"
  echo "OutboundBindAddress 127.0.0.1"
  printf '%s' "$dirlines"
} > "$dir/client.torrc"
for n in "${bridges[@]}"; do
  cert=$(grep -o 'cert=[^ ]*' "$dir/$n/pt_state/obfs4_bridgeline.txt" | head -1)
  echo "obfs4 127.0.0.1:$obfs4port ${fpr[$n]} $cert iat-mode=0" > "$dir/bridge.line"
done
echo "$dir/client.torrc"
