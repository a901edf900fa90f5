#!/usr/bin/env bash
# Short connections on every CPU of the machine: defview (one thread per CPU) against nginx with
# `worker_processes auto`, neither pinned, wrk (4 threads, 16 connections, Connection: close) on
# whatever cores are free. Prints requests/s and server CPU per request, per round.
#
#   bench/close_all_cpus.sh [DEFVIEW_BINARY...]   # default: build-release/defview (built here)
#
# With several binaries (before and after a change, say) each runs as its own server, interleaved
# with the others round by round.
#
# Needs nginx and wrk (bench/run.sh installs them). Stops what it starts by pid.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
SECONDS_PER_RUN=${BENCH_SECONDS:-1}
ROUNDS=${BENCH_ROUNDS:-5}
export PATH=$PATH:/usr/sbin

# shellcheck source=servers.sh
source "$BENCH_DIR/servers.sh"
BINARIES=("$@")
((${#BINARIES[@]} > 0)) || BINARIES=("$(releaseDefview)")

SCRATCH=$(mktemp -d /tmp/defview-close.XXXXXX)
chmod 755 "$SCRATCH"
FIXTURE=$SCRATCH/fixture
declare -A PID PORT
cleanup() {
    for server in "${!PID[@]}"; do kill "${PID[$server]}" 2>/dev/null || true; done
    for server in "${!PID[@]}"; do wait "${PID[$server]}" 2>/dev/null || true; done
}
trap cleanup EXIT
python3 "$BENCH_DIR/make_fixture.py" "$FIXTURE"
ulimit -n 20000 2>/dev/null || ulimit -n "$(ulimit -Hn)"
# shellcheck source=peer_configs.sh
source "$BENCH_DIR/peer_configs.sh"
# shellcheck source=ports.sh
source "$BENCH_DIR/ports.sh"

SERVERS=()
for ((i = 0; i < ${#BINARIES[@]}; ++i)); do
    server=defview$((i + 1))
    SERVERS+=("$server")
    PORT[$server]=$(freePort)
    setsid env -C "$FIXTURE" "${BINARIES[$i]}" -p "${PORT[$server]}" -static static >"$SCRATCH/$server.log" 2>&1 &
    PID[$server]=$!
    echo "== $server: ${BINARIES[$i]}"
done
SERVERS+=(nginx)
PORT[nginx]=$(freePort)
config=$(nginxConfig "$SCRATCH" "$FIXTURE" "${PORT[nginx]}")
sed -i 's/^worker_processes 2;/worker_processes auto;/' "$config"
setsid nginx -c "$config" >"$SCRATCH/nginx.out" 2>&1 &
PID[nginx]=$!
for server in "${SERVERS[@]}"; do waitForPort "${PORT[$server]}"; done

# Many thousand sockets in TIME_WAIT on loopback (from any earlier run of short connections) make
# new connections stall for everyone: wait, bounded, until most of them are gone.
quietSockets() {
    local tries=0
    while (($(ss -tan state time-wait | wc -l) > 5000 && ++tries <= 20)); do sleep 1; done
}

echo "== $(nproc) cores, nothing pinned; load $(cut -d' ' -f1-3 /proc/loadavg)"
hz=$(getconf CLK_TCK)
for ((round = 1; round <= ROUNDS; ++round)); do
    for server in "${SERVERS[@]}"; do
        quietSockets
        before=$(cpuTicks "${PID[$server]}")
        out=$(wrk -t 4 -c 16 -d "${SECONDS_PER_RUN}s" -H 'Connection: close' "http://127.0.0.1:${PORT[$server]}/")
        after=$(cpuTicks "${PID[$server]}")
        rps=$(awk '/Requests\/sec:/ {print $2}' <<<"$out")
        errors=$(awk '/Socket errors/ {print}' <<<"$out")
        [[ -n $errors ]] && echo "   $server: $errors" >&2
        python3 -c "
rps = $rps; ticks = $after - $before
print('round $round  %-8s %10.0f req/s  %6.1f us CPU/req' % ('$server', rps, ticks / $hz * 1e6 / (rps * $SECONDS_PER_RUN)))"
    done
done
