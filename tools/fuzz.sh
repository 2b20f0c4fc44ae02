#!/usr/bin/env bash
# Builds the fuzz preset (clang with libFuzzer and the sanitizers) and runs every fuzz
# target for SECONDS seconds (default 60), printing a line for each. FUZZ_PARALLEL=N runs N
# targets at once, one process each (default 1: one after the other); FUZZ_TIMEOUT=S makes
# an input that runs longer than S seconds (default 10) a failure. New inputs go to
# build/fuzz/corpus/NAME, never to the committed seeds in fuzz/corpus; a crashing input is
# kept in build/fuzz/artifacts/NAME/.
# Usage: tools/fuzz.sh [SECONDS] [NAME ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true

tools/bootstrap.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The targets that make a machine for each input spend most of their time in the file
# system: a memory one runs them tens of times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n%_fuzz}")
  done
fi

# Runs one target and prints its line; the exit status says whether it ended cleanly.
run_one() {
  local name=$1
  local bin=build/fuzz/fuzz/${name}_fuzz
  local work=build/fuzz/corpus/$name
  local artifacts=build/fuzz/artifacts/$name
  local log=build/fuzz/logs/$name.log
  local result status=0
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  if "$bin" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
    status=1
  fi
  local runs rate cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-10s %4ss  %10s runs  %7s/s  cov %5s  %s\n' \
    "$name" "$seconds" "${runs:-?}" "${rate:-?}" "${cov:-?}" "$result"
  return $status
}

parallel=${FUZZ_PARALLEL:-1}
status=0
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
