#!/usr/bin/env bash
# Builds the fuzz preset (clang with libFuzzer and the sanitizers) and runs every fuzz
# target for SECONDS seconds (default 60), one after the other, printing a line for each.
# New inputs go to build/fuzz/corpus/NAME, never to the committed seeds in fuzz/corpus;
# a crashing input is kept in build/fuzz/artifacts/NAME/.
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

status=0
for name in "${names[@]}"; do
  bin=build/fuzz/fuzz/${name}_fuzz
  work=build/fuzz/corpus/$name
  artifacts=build/fuzz/artifacts/$name
  log=build/fuzz/logs/$name.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  if "$bin" "$work" "fuzz/corpus/$name" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-10s %4ss  %10s runs  %7s/s  cov %5s  %s\n' \
    "$name" "$seconds" "${runs:-?}" "${rate:-?}" "${cov:-?}" "$result"
done
exit $status
