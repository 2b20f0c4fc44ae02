#!/usr/bin/env bash
# The toolkit's copy and cost query against cp -r, cp -r followed by sync, and du -sb, on
# a generated medium, alternating runs; prints each median and their ratio.
#   bench/run.sh [FILES [ROUNDS]]      (defaults: 20000 files, 5 rounds)
# BENCH_DIR names the scratch folder (default: a new one below /tmp, removed at the end);
# BENCH_BUILD a build folder that already holds toolkit_bench (default: the release preset).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
files=${1:-20000}
rounds=${2:-5}

if [ -n "${BENCH_BUILD:-}" ]; then
  bin=$BENCH_BUILD/bench/toolkit_bench
else
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j 6 --target toolkit_bench >/dev/null)
  bin=$root/build/release/bench/toolkit_bench
fi

if [ -n "${BENCH_DIR:-}" ]; then
  work=$BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/clipsetup-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

medium=$work/medium
if [ ! -f "$medium/BENCH.INF" ]; then
  echo "generating $files files of 2 to 200 KB in $medium"
  "$bin" generate "$medium" "$files" 2048 204800 1
fi
echo "medium: $(find "$medium/clipart" -type f | wc -l) files, $(du -sb "$medium/clipart" | cut -f1) bytes; $(nproc) cores"

ms() {  # runs a command, prints its wall time in milliseconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fresh() { rm -rf "$work/dest"; mkdir "$work/dest"; }

report() {  # name, toolkit times, reference name, reference times
  local a b
  a=$(echo "$2" | median)
  b=$(echo "$4" | median)
  awk -v n="$1" -v a="$a" -v r="$3" -v b="$b" \
    'BEGIN {printf "%-8s toolkit %6d ms   %-14s %6d ms   ratio %.2f (%.1fx faster)\n", n, a, r, b, a / b, b / a}'
}

copy_tk="" copy_cp="" dur_tk="" dur_cp="" cost_tk="" cost_du=""
for _ in $(seq "$rounds"); do
  fresh; sync; copy_tk+=" $(ms "$bin" install "$medium" "$work/dest")"
  fresh; sync; copy_cp+=" $(ms cp -r "$medium/clipart" "$work/dest/clipart")"
  fresh; sync; dur_tk+=" $(ms "$bin" install "$medium" "$work/dest" durable)"
  fresh; sync; dur_cp+=" $(ms sh -c 'cp -r "$1" "$2" && sync' sh "$medium/clipart" "$work/dest/clipart")"
  fresh; "$bin" install "$medium" "$work/dest" >/dev/null; sync
  cost_tk+=" $(ms "$bin" cost "$medium" "$work/dest")"
  cost_du+=" $(ms du -sb "$medium/clipart")"
done
fresh
report copy "$copy_tk" "cp -r" "$copy_cp"
report durable "$dur_tk" "cp -r && sync" "$dur_cp"
report cost "$cost_tk" "du -sb" "$cost_du"
