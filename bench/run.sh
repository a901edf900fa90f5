#!/usr/bin/env bash
# The one load-test command: builds a release defview, makes a fixture tree, starts defview, nginx,
# lighttpd and h2o on loopback with the same 2 cores each, runs every scenario interleaved server
# by server over several rounds, measures idle keep-alive memory, runs the micro-benchmarks and
# prints the medians with the ratio defview / best peer. Bounded: under 10 minutes.
#
#   bench/run.sh                       # full run
#   BENCH_SECONDS=2 BENCH_ROUNDS=1 bench/run.sh   # quick look
#
# Everything it starts is stopped by pid on exit; scratch files live in one temp folder.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
SECONDS_PER_RUN=${BENCH_SECONDS:-3}
ROUNDS=${BENCH_ROUNDS:-5}
IDLE_CONNECTIONS=${BENCH_IDLE:-4000}
SERVERS=(defview nginx lighttpd h2o)

# --- what must be installed ---------------------------------------------------------------------
need=()
for tool in nginx:nginx lighttpd:lighttpd h2o:h2o wrk:wrk cmake:cmake g++:g++ python3:python3 taskset:util-linux; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin command -v "${tool%%:*}" >/dev/null 2>&1 ||
        need+=("${tool#*:}")
done
[[ -f /usr/include/benchmark/benchmark.h ]] || need+=(libbenchmark-dev)
if ((${#need[@]} > 0)); then
    if [[ $(id -u) -eq 0 ]]; then
        # The packages must not start their own services: nothing but this script runs them.
        DEBIAN_FRONTEND=noninteractive apt-get update -qq
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d.bench && chmod +x /usr/sbin/policy-rc.d.bench
        [[ -e /usr/sbin/policy-rc.d ]] || cp /usr/sbin/policy-rc.d.bench /usr/sbin/policy-rc.d
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
        rm -f /usr/sbin/policy-rc.d.bench
    else
        echo "bench/run.sh needs: ${need[*]}" >&2
        echo "run: sudo apt-get install -y ${need[*]}" >&2
        exit 1
    fi
fi
export PATH=$PATH:/usr/sbin

# --- build -----------------------------------------------------------------------------------------
cd "$REPO"
echo "== building the release binary (cmake --preset release)"
cmake --preset release >/dev/null
cmake --build --preset release -j 4 >/dev/null
DEFVIEW=$REPO/build-release/defview
MICRO=$REPO/build-release/bench/micro/micro_benchmarks

# --- scratch folder, fixture, clean-up -------------------------------------------------------------
SCRATCH=$(mktemp -d /tmp/defview-bench.XXXXXX)
chmod 755 "$SCRATCH"
FIXTURE=$SCRATCH/fixture
RESULTS=$SCRATCH/results.tsv
CPU_RESULTS=$SCRATCH/cpu.tsv
: >"$RESULTS"
: >"$CPU_RESULTS"
declare -A PID PORT
cleanup() {
    for server in "${!PID[@]}"; do
        kill "${PID[$server]}" 2>/dev/null || true
    done
    for server in "${!PID[@]}"; do
        wait "${PID[$server]}" 2>/dev/null || true
    done
}
trap cleanup EXIT
python3 "$BENCH_DIR/make_fixture.py" "$FIXTURE"

# --- cores ------------------------------------------------------------------------------------------
# The quietest cores first: on a shared machine other work would otherwise land on the servers'.
read -r -a CPUS <<<"$(python3 "$BENCH_DIR/pick_cpus.py")"
if ((${#CPUS[@]} >= 6)); then
    SERVER_CPUS="${CPUS[0]},${CPUS[1]}"
    CLIENT_CPUS="${CPUS[2]},${CPUS[3]},${CPUS[4]},${CPUS[5]}"
    ON_SERVER_CORES=(taskset -c "$SERVER_CPUS")
    ON_CLIENT_CORES=(taskset -c "$CLIENT_CPUS")
    PINNING="servers on cores $SERVER_CPUS, wrk on cores $CLIENT_CPUS"
else
    ON_SERVER_CORES=()
    ON_CLIENT_CORES=()
    PINNING="UNPINNED: only ${#CPUS[@]} cores, 6 are needed to pin servers (2) and wrk (4) apart"
fi

# --- servers ------------------------------------------------------------------------------------------
ulimit -n 20000 2>/dev/null || ulimit -n "$(ulimit -Hn)"

# shellcheck source=peer_configs.sh
source "$BENCH_DIR/peer_configs.sh"
# shellcheck source=ports.sh
source "$BENCH_DIR/ports.sh"
# shellcheck source=servers.sh
source "$BENCH_DIR/servers.sh"


startServers() {
    for server in "${SERVERS[@]}"; do PORT[$server]=$(freePort); done
    # Simple commands only, so that $! is the server itself (setsid, taskset and env exec it).
    # Each server gets a session of its own: h2o signals its whole process group when it stops.
    setsid "${ON_SERVER_CORES[@]}" env -C "$FIXTURE" "$DEFVIEW" -p "${PORT[defview]}" -static static \
        >"$SCRATCH/defview.log" 2>&1 &
    PID[defview]=$!
    setsid "${ON_SERVER_CORES[@]}" nginx -c "$(nginxConfig "$SCRATCH" "$FIXTURE" "${PORT[nginx]}")" >"$SCRATCH/nginx.out" 2>&1 &
    PID[nginx]=$!
    setsid "${ON_SERVER_CORES[@]}" lighttpd -D -f "$(lighttpdConfig "$SCRATCH" "$FIXTURE" "${PORT[lighttpd]}")" >"$SCRATCH/lighttpd.out" 2>&1 &
    PID[lighttpd]=$!
    setsid "${ON_SERVER_CORES[@]}" h2o -c "$(h2oConfig "$SCRATCH" "$FIXTURE" "${PORT[h2o]}")" >"$SCRATCH/h2o.out" 2>&1 &
    PID[h2o]=$!
    for server in "${SERVERS[@]}"; do waitForPort "${PORT[$server]}"; done
}

# Every server fetches the small page at /, each making its own index lookup, as a browser asks.
smallPage() { echo /; }

# --- one wrk run -----------------------------------------------------------------------------------
# wrkRun SERVER PATH CONNECTIONS [HEADER]: sets RATE (requests/s) and CPU_PER_REQUEST (the
# server's user and system time over the requests wrk completed, in us).
wrkRun() {
    local server=$1 path=$2 connections=$3 header=${4:-} out before after
    local args=(-t 4 -c "$connections" -d "${SECONDS_PER_RUN}s" --timeout 10s)
    [[ -n $header ]] && args+=(-H "$header")
    before=$(cpuTicks "${PID[$server]}")
    out=$("${ON_CLIENT_CORES[@]}" wrk "${args[@]}" "http://127.0.0.1:${PORT[$server]}$path")
    after=$(cpuTicks "${PID[$server]}")
    echo "$out" >>"$SCRATCH/wrk-$server.txt"
    local errors
    errors=$(awk '/Socket errors/ {print}' <<<"$out")
    [[ -n $errors ]] && echo "   $server $path: $errors" >&2
    RATE=$(awk '/Requests\/sec:/ {found = $2} END {print found == "" ? 0 : found}' <<<"$out")
    CPU_PER_REQUEST=$(awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" \
        '/requests in/ {n = $1} END {print (n > 0 ? ticks / hz * 1e6 / n : 0)}' <<<"$out")
}

record() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$RESULTS"; }

# measure ROUND SCENARIO SERVER PATH CONNECTIONS [HEADER]: the run's requests/s (MB/s for the
# 16 MiB file) and the server's CPU per request, each in its own table.
measure() {
    local round=$1 scenario=$2 server=$3
    wrkRun "$server" "${@:4}"
    if [[ $scenario == 16\ MiB* ]]; then
        record "$round" "$scenario" "$server" "$(python3 -c "print($RATE * $BIG_BYTES / 1e6)")" MB/s
    else
        record "$round" "$scenario" "$server" "$RATE" req/s
    fi
    printf '%s\t%s\t%s\t%s\tus/req\n' "$round" "$scenario" "$server" "$CPU_PER_REQUEST" >>"$CPU_RESULTS"
}

# --- run ------------------------------------------------------------------------------------------------
startServers
echo "== $(nproc) cores online; $PINNING"
for server in "${SERVERS[@]}"; do
    echo "== checking $server on port ${PORT[$server]}"
    python3 "$BENCH_DIR/check_answers.py" "${PORT[$server]}" "$(smallPage "$server")"
done
BIG_BYTES=$((16 * 1024 * 1024))
# The scenarios in order: a name, then the path, the connections and any header of the request.
SCENARIO_NAMES=("small page, keep-alive, 64 conns" "app.js (100 KiB), 64 conns" "16 MiB file, 8 conns" "404, 64 conns"
    "listing of 500 entries, 64 conns" "Range bytes=0-1023 of app.js, 64 conns" "small page, Connection: close, 16 conns")
SCENARIO_REQUESTS=("$(smallPage) 64" "/app.js 64" "/big.bin 8" "/missing.html 64" "/data/list/ 64"
    "/app.js 64 Range: bytes=0-1023" "$(smallPage) 16 Connection: close")

for ((round = 1; round <= ROUNDS; ++round)); do
    echo "== round $round of $ROUNDS"
    # Each round starts each scenario with another server, so that none always runs first after a
    # change of scenario (or right after the short connections' TIME_WAIT sockets of another).
    shift_by=$(((round - 1) % ${#SERVERS[@]}))
    ORDER=("${SERVERS[@]:shift_by}" "${SERVERS[@]:0:shift_by}")
    for scenario in "${!SCENARIO_NAMES[@]}"; do
        read -r -a request <<<"${SCENARIO_REQUESTS[$scenario]}"
        for server in "${ORDER[@]}"; do
            measure "$round" "${SCENARIO_NAMES[$scenario]}" "$server" "${request[@]:0:2}" "${request[*]:2}"
        done
    done
    # The catalogue is defview's own: requests/s, and CPU time per catalogued document.
    wrkRun defview /api/view 64
    record "$round" "/api/view over 200 documents, 64 conns" defview "$RATE" req/s
    record "$round" "/api/view CPU per document" defview "$(python3 -c "print($CPU_PER_REQUEST / 200)")" us/doc
done

echo "== $IDLE_CONNECTIONS idle keep-alive connections per server"
for server in "${SERVERS[@]}"; do
    path=$(smallPage "$server")
    line=$("${ON_CLIENT_CORES[@]}" python3 "$BENCH_DIR/idle_connections.py" "${PORT[$server]}" "$path" "$IDLE_CONNECTIONS" \
        "${PID[$server]}") || line="0 0 0 0"
    read -r count before after perConnection <<<"$line"
    echo "   $server: RSS $before KiB at $((count / 2)) connections -> $after KiB at $count"
    record 1 "idle keep-alive connection, RSS each" "$server" "$perConnection" B/conn
done

echo "== micro-benchmarks"
"$MICRO" --benchmark_min_time=0.2 2>/dev/null |
    awk '/^BM_/ {printf "   %-45s %12s %s  %s\n", $1, $2, $3, $6 " " $7}'

echo
echo "== medians over $ROUNDS rounds of ${SECONDS_PER_RUN} s each; $(nproc) cores online; $PINNING"
echo "== load while measuring: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$BENCH_DIR/summarize.py" "$RESULTS"
echo
echo "== CPU per request of each server (user and system), us: less noisy than the rates on a shared machine"
python3 "$BENCH_DIR/summarize.py" "$CPU_RESULTS"
echo
echo "raw wrk output and logs: $SCRATCH"
