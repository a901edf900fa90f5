#!/usr/bin/env bash
# How throughput grows with cores: defview and nginx (as many workers as cores) pinned to the same
# 1, 2, 4 and 8 of the quietest cores, wrk (4 threads) on 4 others, for the small page at / with
# keep-alive and with Connection: close, the 404 and the range. Prints one table row per scenario.
#
#   bench/scaling.sh [DEFVIEW_BINARY]   # default: build-release/defview (built here)
#
# Needs 12 cores, nginx and wrk (bench/run.sh installs them). Stops what it starts by pid.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
SECONDS_PER_RUN=${BENCH_SECONDS:-2}
export PATH=$PATH:/usr/sbin

# shellcheck source=servers.sh
source "$BENCH_DIR/servers.sh"
DEFVIEW=${1:-$(releaseDefview)}
read -r -a CPUS <<<"$(python3 "$BENCH_DIR/pick_cpus.py")"
((${#CPUS[@]} >= 12)) || { echo "bench/scaling.sh needs 12 cores, this machine has ${#CPUS[@]}" >&2; exit 1; }
CLIENT_CPUS="${CPUS[8]},${CPUS[9]},${CPUS[10]},${CPUS[11]}"

SCRATCH=$(mktemp -d /tmp/defview-scaling.XXXXXX)
chmod 755 "$SCRATCH"
FIXTURE=$SCRATCH/fixture
python3 "$BENCH_DIR/make_fixture.py" "$FIXTURE"
ulimit -n 20000 2>/dev/null || ulimit -n "$(ulimit -Hn)"
# shellcheck source=peer_configs.sh
source "$BENCH_DIR/peer_configs.sh"
# shellcheck source=ports.sh
source "$BENCH_DIR/ports.sh"
declare -A PID PORT
stopServers() {
    for server in "${!PID[@]}"; do kill "${PID[$server]}" 2>/dev/null || true; done
    for server in "${!PID[@]}"; do wait "${PID[$server]}" 2>/dev/null || true; done
    PID=()
}
trap stopServers EXIT
wrkRun() {
    local port=$1 path=$2 connections=$3 header=${4:-}
    local args=(-t 4 -c "$connections" -d "${SECONDS_PER_RUN}s")
    [[ -n $header ]] && args+=(-H "$header")
    taskset -c "$CLIENT_CPUS" wrk "${args[@]}" "http://127.0.0.1:$port$path" | awk '/Requests\/sec:/ {print $2}'
}

declare -A FIGURE
SCENARIOS=("small page at /, 64 conns" "404, 64 conns" "Range bytes=0-1023, 64 conns" "Connection: close, 16 conns")
for cores in 1 2 4 8; do
    list=$(IFS=,; echo "${CPUS[*]:0:$cores}")
    PORT[defview]=$(freePort)
    PORT[nginx]=$(freePort)
    setsid taskset -c "$list" env -C "$FIXTURE" "$DEFVIEW" -p "${PORT[defview]}" -static static >"$SCRATCH/defview.log" 2>&1 &
    PID[defview]=$!
    config=$(nginxConfig "$SCRATCH" "$FIXTURE" "${PORT[nginx]}")
    sed -i "s/^worker_processes 2;/worker_processes $cores;/" "$config"
    setsid taskset -c "$list" nginx -c "$config" >"$SCRATCH/nginx.out" 2>&1 &
    PID[nginx]=$!
    waitForPort "${PORT[defview]}"
    waitForPort "${PORT[nginx]}"
    for server in defview nginx; do
        FIGURE["$server,$cores,0"]=$(wrkRun "${PORT[$server]}" / 64)
        FIGURE["$server,$cores,1"]=$(wrkRun "${PORT[$server]}" /missing.html 64)
        FIGURE["$server,$cores,2"]=$(wrkRun "${PORT[$server]}" /app.js 64 'Range: bytes=0-1023')
        FIGURE["$server,$cores,3"]=$(wrkRun "${PORT[$server]}" / 16 'Connection: close')
    done
    stopServers
done

echo "== load while measuring: $(cut -d' ' -f1-3 /proc/loadavg); req/s, defview / nginx"
echo "| scenario | 1 core | 2 cores | 4 cores | 8 cores |"
echo "|---|---|---|---|---|"
for i in "${!SCENARIOS[@]}"; do
    row="| ${SCENARIOS[$i]} |"
    for cores in 1 2 4 8; do
        row+=$(python3 -c "print(' {:,.0f} / {:,.0f} |'.format(${FIGURE[defview,$cores,$i]}, ${FIGURE[nginx,$cores,$i]}))")
    done
    echo "$row"
done
