#!/usr/bin/env bash
# The PNG writer and reader (libpng) beside the hand-written codec they replaced, on the
# same pictures in one run, the two alternating round by round; the table gives medians.
#
#   bench/png.sh [--files N]
#
# Builds the release preset's png_bench and make_medium, makes the sample medium of N
# clip-art metafiles (default 300) in a scratch folder (BENCH_DIR, default /dev/shm when
# it can be written, else build/release; removed at the end), and times encoding and
# decoding of their thumbnails (96 x 96, 4 x 4 supersampled), of the same pictures drawn
# 640 x 480, and of the tests' reviewed screenshots (tests/golden). BENCH_ROUNDS sets the
# rounds (default 7). The figures are CPU time of the one thread that does the work.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

files=300
if [ "${1:-}" = "--files" ] && [ -n "${2:-}" ]; then
    files=$2
elif [ -n "${1:-}" ]; then
    echo "usage: bench/png.sh [--files N]" >&2
    exit 2
fi
rounds=${BENCH_ROUNDS:-7}

cmake --preset release >/dev/null
cmake --build --preset release -j 4 --target png_bench make_medium >/dev/null
bin=build/release

base=${BENCH_DIR:-}
if [ -z "$base" ]; then
    if [ -w /dev/shm ]; then base=/dev/shm; else base=$bin; fi
fi
dir=$(mktemp -d "$base/png-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$bin/tools/make_medium" "$dir/medium" --files "$files" --seed 1 >/dev/null
"$bin/bench/png_bench" "$dir/medium" tests/golden --rounds "$rounds"
