#!/usr/bin/env bash
# System calls and CPU time per request of defview in every keep-alive scenario of run.sh, and per
# connection with Connection: close: defview on 2 cores, wrk (4 threads) on 4 others, the calls
# counted by `perf stat -e raw_syscalls:sys_enter` on the server's process for the whole run.
#
#   bench/calls_per_request.sh [DEFVIEW_BINARY]   # default: build-release/defview (built here)
#
# Needs wrk and perf. Stops what it starts by pid.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
SECONDS_PER_RUN=${BENCH_SECONDS:-2}

# shellcheck source=servers.sh
source "$BENCH_DIR/servers.sh"
DEFVIEW=${1:-$(releaseDefview)}
SCRATCH=$(mktemp -d /tmp/defview-calls.XXXXXX)
FIXTURE=$SCRATCH/fixture
python3 "$BENCH_DIR/make_fixture.py" "$FIXTURE"
read -r -a CPUS <<<"$(python3 "$BENCH_DIR/pick_cpus.py")"
ON_SERVER=(taskset -c "${CPUS[0]},${CPUS[1]}")
ON_CLIENT=(taskset -c "${CPUS[2]},${CPUS[3]},${CPUS[4]},${CPUS[5]}")
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setsid "${ON_SERVER[@]}" env -C "$FIXTURE" "$DEFVIEW" -p "$PORT" -static static >"$SCRATCH/defview.log" 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null || true; wait $PID 2>/dev/null || true' EXIT
until python3 -c "import socket; socket.create_connection(('127.0.0.1', $PORT), timeout=1)" 2>/dev/null; do sleep 0.1; done
hz=$(getconf CLK_TCK)

# measure NAME PATH CONNECTIONS [HEADER]
measure() {
    local name=$1 path=$2 connections=$3 header=${4:-}
    local args=(-t 4 -c "$connections" -d "${SECONDS_PER_RUN}s")
    [[ -n $header ]] && args+=(-H "$header")
    local before after out calls
    before=$(awk '{print $14 + $15}' "/proc/$PID/stat")
    perf stat -x, -e raw_syscalls:sys_enter -p "$PID" -o "$SCRATCH/perf.txt" -- sleep "$((SECONDS_PER_RUN + 1))" &
    local perfPid=$!
    out=$("${ON_CLIENT[@]}" wrk "${args[@]}" "http://127.0.0.1:$PORT$path")
    wait $perfPid
    after=$(awk '{print $14 + $15}' "/proc/$PID/stat")
    calls=$(awk -F, '/raw_syscalls/ {print $1}' "$SCRATCH/perf.txt")
    local requests
    requests=$(awk '/requests in/ {print $1}' <<<"$out")
    python3 -c "
print('%-34s %9.0f req/s %6.2f calls/req %6.1f us CPU/req' % ('$name', $requests / $SECONDS_PER_RUN,
      $calls / $requests, ($after - $before) / $hz * 1e6 / $requests))"
}

measure "small page at /, 64 conns" / 64
measure "app.js (100 KiB), 64 conns" /app.js 64
measure "16 MiB file, 8 conns" /big.bin 8
measure "404, 64 conns" /missing.html 64
measure "listing of 500 entries, 64 conns" /data/list/ 64
measure "Range bytes=0-1023, 64 conns" /app.js 64 'Range: bytes=0-1023'
measure "small page, Connection: close, 16" / 16 'Connection: close'
