#!/usr/bin/env bash
# How the keep-alive connections of a wrk run (64 connections, the 404) are shared by defview's
# serving threads: defview on 2 cores (BENCH_CORES), wrk (4 threads) on 4 others; in the middle
# of each run the connections each thread's epoll set watches are counted from /proc. Prints one
# line per run and binary: the connections per thread and the requests/s. With several binaries
# the runs alternate between them.
#
#   bench/connections_per_thread.sh [DEFVIEW_BINARY...]   # default: build-release/defview (built here)
#
# BENCH_RUNS (8), BENCH_SECONDS (2), BENCH_CONNECTIONS (64), BENCH_CORES (2).
# Needs wrk. Stops what it starts by pid.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
RUNS=${BENCH_RUNS:-8}
SECONDS_PER_RUN=${BENCH_SECONDS:-2}
CONNECTIONS=${BENCH_CONNECTIONS:-64}
CORES=${BENCH_CORES:-2}

# shellcheck source=servers.sh
source "$BENCH_DIR/servers.sh"
BINARIES=("$@")
((${#BINARIES[@]} > 0)) || BINARIES=("$(releaseDefview)")
pinnedCores "$CORES"

SCRATCH=$(mktemp -d /tmp/defview-per-thread.XXXXXX)
FIXTURE=$SCRATCH/fixture
python3 "$BENCH_DIR/make_fixture.py" "$FIXTURE"
# shellcheck source=ports.sh
source "$BENCH_DIR/ports.sh"
PID=
stopServer() {
    if [[ -n $PID ]]; then
        kill "$PID" 2>/dev/null || true
        wait "$PID" 2>/dev/null || true
    fi
    PID=
}
trap stopServer EXIT

# The descriptors each epoll set of the process watches, in the order of the sets.
watched() {
    local fd counts=()
    for fd in /proc/"$1"/fd/*; do
        [[ $(readlink "$fd") == "anon_inode:[eventpoll]" ]] || continue
        counts+=("$(grep -c '^tfd:' "/proc/$1/fdinfo/${fd##*/}")")
    done
    echo "${counts[*]}"
}

echo "== defview on cores $SERVER_CPUS, wrk on $CLIENT_CPUS; $CONNECTIONS connections, /missing.html"
for ((run = 1; run <= RUNS; ++run)); do
    for binary in "${BINARIES[@]}"; do
        port=$(freePort)
        setsid taskset -c "$SERVER_CPUS" env -C "$FIXTURE" "$binary" -p "$port" -static static >"$SCRATCH/defview.log" 2>&1 &
        PID=$!
        waitForPort "$port"
        sleep 0.2
        # What the sets watch besides connections (the listening socket, the wake-up descriptors).
        read -r -a idle <<<"$(watched "$PID")"
        taskset -c "$CLIENT_CPUS" wrk -t 4 -c "$CONNECTIONS" -d "${SECONDS_PER_RUN}s" \
            "http://127.0.0.1:$port/missing.html" >"$SCRATCH/wrk.txt" &
        wrkPid=$!
        sleep "$(python3 -c "print($SECONDS_PER_RUN / 2)")"
        read -r -a busy <<<"$(watched "$PID")"
        split=""
        for i in "${!busy[@]}"; do split+="$((busy[i] - ${idle[i]:-0})) "; done
        wait "$wrkPid"
        rps=$(awk '/Requests\/sec:/ {print $2}' "$SCRATCH/wrk.txt")
        printf 'run %d  %-40s connections per thread: %-12s %10s req/s\n' "$run" "$binary" "$split" "$rps"
        stopServer
    done
done
