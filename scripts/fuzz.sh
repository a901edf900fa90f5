#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang++ with ASan and UBSan) and runs each one for
# a bounded time, starting from its seed corpus in server/fuzz/corpus/NAME/.
#
#   scripts/fuzz.sh [SECONDS]      seconds per target, 60 when not given
#
# New inputs the fuzzer finds go to build-fuzz/corpus/NAME/ (the seeds in the repository are only
# read); a crashing input is saved as build-fuzz/artifacts/NAME/crash-* and the script fails. To
# replay one: build-fuzz/fuzz_NAME build-fuzz/artifacts/NAME/crash-...
# FUZZ_BUILD_DIR picks another build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi
build="${FUZZ_BUILD_DIR:-build-fuzz}"
mapfile -t targets < server/fuzz/targets.txt

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"

passed=0
failed=0
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  log="$build/fuzz-$name.log"
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" -max_len=8192
           -rss_limit_mb=2048 -timeout=10)
  if [ -f "server/fuzz/$name.dict" ]; then
    options+=(-dict="server/fuzz/$name.dict")
  fi
  if "$build/fuzz_$name" "${options[@]}" "$corpus" "server/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz $name: ${runs:-?} executions in ${seconds} s, no crash"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED, see $log and $artifacts/" >&2
    tail -n 40 "$log" >&2
    failed=$((failed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
