#!/usr/bin/env bash
# Short connections (Connection: close, 16 connections, the small page at /) on 2 pinned cores:
# one or more defview binaries against nginx, lighttpd and h2o (2 workers each, the same 2 cores),
# wrk (4 threads) on 4 other cores, every server in turn within each round. Prints per round the
# requests/s and server CPU per connection of each, and each defview's ratio to the best peer of
# that round; at the end the medians.
#
#   bench/close_pinned.sh [DEFVIEW_BINARY...]   # default: build-release/defview (built here)
#
# BENCH_ROUNDS (5), BENCH_SECONDS (3), BENCH_CONNECTIONS (16), BENCH_CORES (2: cores per server).
# Needs nginx, lighttpd, h2o and wrk (bench/run.sh installs them). Stops what it starts by pid.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
SECONDS_PER_RUN=${BENCH_SECONDS:-3}
ROUNDS=${BENCH_ROUNDS:-5}
CONNECTIONS=${BENCH_CONNECTIONS:-16}
CORES=${BENCH_CORES:-2}
export PATH=$PATH:/usr/sbin

# shellcheck source=servers.sh
source "$BENCH_DIR/servers.sh"
BINARIES=("$@")
((${#BINARIES[@]} > 0)) || BINARIES=("$(releaseDefview)")

pinnedCores "$CORES"

SCRATCH=$(mktemp -d /tmp/defview-close-pinned.XXXXXX)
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

ON_SERVER=(taskset -c "$SERVER_CPUS")
SERVERS=()
for ((i = 0; i < ${#BINARIES[@]}; ++i)); do
    server=defview$((i + 1))
    SERVERS+=("$server")
    PORT[$server]=$(freePort)
    setsid "${ON_SERVER[@]}" env -C "$FIXTURE" "${BINARIES[$i]}" -p "${PORT[$server]}" -static static \
        >"$SCRATCH/$server.log" 2>&1 &
    PID[$server]=$!
    echo "== $server: ${BINARIES[$i]}"
done
PEERS=(nginx lighttpd h2o)
SERVERS+=("${PEERS[@]}")
for peer in "${PEERS[@]}"; do PORT[$peer]=$(freePort); done
nginxFile=$(nginxConfig "$SCRATCH" "$FIXTURE" "${PORT[nginx]}")
sed -i "s/^worker_processes 2;/worker_processes $CORES;/" "$nginxFile"
setsid "${ON_SERVER[@]}" nginx -c "$nginxFile" >"$SCRATCH/nginx.out" 2>&1 &
PID[nginx]=$!
lighttpdFile=$(lighttpdConfig "$SCRATCH" "$FIXTURE" "${PORT[lighttpd]}")
sed -i "s/^server.max-worker = 2/server.max-worker = $CORES/" "$lighttpdFile"
setsid "${ON_SERVER[@]}" lighttpd -D -f "$lighttpdFile" >"$SCRATCH/lighttpd.out" 2>&1 &
PID[lighttpd]=$!
h2oFile=$(h2oConfig "$SCRATCH" "$FIXTURE" "${PORT[h2o]}")
sed -i "s/^num-threads: 2/num-threads: $CORES/" "$h2oFile"
setsid "${ON_SERVER[@]}" h2o -c "$h2oFile" >"$SCRATCH/h2o.out" 2>&1 &
PID[h2o]=$!
for server in "${SERVERS[@]}"; do waitForPort "${PORT[$server]}"; done

echo "== servers on cores $SERVER_CPUS, wrk on $CLIENT_CPUS; load $(cut -d' ' -f1-3 /proc/loadavg)"
RESULTS=$SCRATCH/results.tsv
: >"$RESULTS"
hz=$(getconf CLK_TCK)
for ((round = 1; round <= ROUNDS; ++round)); do
    for server in "${SERVERS[@]}"; do
        before=$(cpuTicks "${PID[$server]}")
        out=$(taskset -c "$CLIENT_CPUS" wrk -t 4 -c "$CONNECTIONS" -d "${SECONDS_PER_RUN}s" --timeout 10s \
            -H 'Connection: close' "http://127.0.0.1:${PORT[$server]}/")
        after=$(cpuTicks "${PID[$server]}")
        errors=$(awk '/Socket errors/ {print}' <<<"$out")
        [[ -n $errors ]] && echo "   $server: $errors" >&2
        rps=$(awk '/Requests\/sec:/ {found = $2} END {print found == "" ? 0 : found}' <<<"$out")
        printf '%s\t%s\t%s\t%s\n' "$round" "$server" "$rps" "$((after - before))" >>"$RESULTS"
    done
done

python3 - "$RESULTS" "$hz" "$SECONDS_PER_RUN" <<'PY'
import statistics, sys
path, hz, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
rows = {}
for line in open(path):
    round_, server, rps, ticks = line.split("\t")
    rows.setdefault(int(round_), {})[server] = (float(rps), int(ticks))
peers = ["nginx", "lighttpd", "h2o"]
servers = list(next(iter(rows.values())).keys())
ratios = {s: [] for s in servers if s not in peers}
for round_, figures in sorted(rows.items()):
    best = max(figures[p][0] for p in peers)
    cells = []
    for server in servers:
        rps, ticks = figures[server]
        cpu = ticks / hz * 1e6 / (rps * seconds) if rps > 0 else 0
        cells.append("%s %7.0f/s %5.1f us" % (server, rps, cpu))
        if server in ratios:
            ratios[server].append(rps / best)
    print("round %d  " % round_ + "  ".join(cells) + "  " +
          "  ".join("%s/best %.2f" % (s, r[-1]) for s, r in ratios.items()))
for server in servers:
    print("median %-9s %8.0f req/s" % (server, statistics.median(rows[r][server][0] for r in rows)))
for server, r in ratios.items():
    print("%s / best peer: median %.2f, rounds %s" % (server, statistics.median(r), " / ".join("%.2f" % x for x in r)))
PY
