#!/usr/bin/env bash
# Heap allocations per keep-alive answer of defview: the small page at /, the 404, a single range
# and app.js. Each scenario runs defview under valgrind twice, with 100 and with 1,100 requests one
# after the other on one connection, and divides the difference of valgrind's "total heap usage"
# by 1,000, so that start-up and the first request's tables do not count. One request at a time
# means one request per pass: this is the path of an answer that shares nothing.
#
#   bench/allocations_per_answer.sh [DEFVIEW_BINARY]   # default: build-release/defview (built here)
#
# Needs valgrind. Stops what it starts by pid.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
command -v valgrind >/dev/null || { echo "bench/allocations_per_answer.sh needs valgrind (apt-get install valgrind)" >&2; exit 1; }

# shellcheck source=servers.sh
source "$BENCH_DIR/servers.sh"
DEFVIEW=${1:-$(releaseDefview)}
DEFVIEW=$(realpath "$DEFVIEW")
SCRATCH=$(mktemp -d /tmp/defview-allocations.XXXXXX)
FIXTURE=$SCRATCH/fixture
python3 "$BENCH_DIR/make_fixture.py" "$FIXTURE"
# shellcheck source=ports.sh
source "$BENCH_DIR/ports.sh"
PID=
trap '[[ -n $PID ]] && { kill $PID 2>/dev/null || true; wait $PID 2>/dev/null || true; }' EXIT

# allocations PATH HEADER COUNT: valgrind's count of allocations over COUNT answers
allocations() {
    local path=$1 header=$2 count=$3 port
    port=$(freePort)
    (cd "$FIXTURE" && exec valgrind --tool=memcheck --leak-check=no --log-file="$SCRATCH/valgrind.log" \
        "$DEFVIEW" -p "$port" -static static >/dev/null 2>&1) &
    PID=$!
    # valgrind starts slowly: up to 20 s.
    for _ in $(seq 200); do waitForPort "$port" 2>/dev/null && break; done
    python3 - "$port" "$path" "$header" "$count" <<'EOF'
import socket, sys
port, path, header, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
connection = socket.create_connection(("127.0.0.1", port), timeout=10)
request = ("GET %s HTTP/1.1\r\nHost: localhost\r\n%s\r\n" % (path, header + "\r\n" if header else "")).encode()
for _ in range(count):
    connection.sendall(request)
    received = b""
    while b"\r\n\r\n" not in received:
        received += connection.recv(65536)
    head, body = received.split(b"\r\n\r\n", 1)
    length = next(int(line.split(b":")[1]) for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:"))
    while len(body) < length:
        body += connection.recv(65536)
connection.close()
EOF
    kill "$PID"
    wait "$PID" 2>/dev/null || true
    PID=
    sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' "$SCRATCH/valgrind.log" | tr -d ,
}

for scenario in "small page at /|/|" "404|/missing.html|" "Range bytes=0-1023|/app.js|Range: bytes=0-1023" "app.js (100 KiB)|/app.js|"; do
    IFS='|' read -r name path header <<<"$scenario"
    few=$(allocations "$path" "$header" 100)
    many=$(allocations "$path" "$header" 1100)
    python3 -c "print('%-22s %6.2f allocations per answer' % ('$name', ($many - $few) / 1000))"
done
rm -rf "$SCRATCH"
