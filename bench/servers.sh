# What the benchmark scripts share about the servers they run. Sourced; needs REPO and BENCH_DIR.

# The release defview, built here: for a script run without a binary named.
releaseDefview() {
    (cd "$REPO" && cmake --preset release >/dev/null && cmake --build --preset release -j 4 >/dev/null)
    echo "$REPO/build-release/defview"
}

# CPU ticks (user and system) of a process and its children (the peers' workers).
cpuTicks() {
    local total=0 pid
    for pid in $1 $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}

# pinnedCores N: SERVER_CPUS (N of the quietest cores) and CLIENT_CPUS (4 more), comma-separated;
# fails when fewer than N + 4 cores are allowed.
pinnedCores() {
    local cores=$1 cpus
    read -r -a cpus <<<"$(python3 "$BENCH_DIR/pick_cpus.py")"
    ((${#cpus[@]} >= cores + 4)) || { echo "needs $((cores + 4)) cores, ${#cpus[@]} allowed" >&2; return 1; }
    SERVER_CPUS=$(IFS=,; echo "${cpus[*]:0:cores}")
    CLIENT_CPUS=$(IFS=,; echo "${cpus[*]:cores:4}")
}
