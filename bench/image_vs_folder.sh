#!/usr/bin/env bash
# An install from an ISO 9660 image against the same install from the extracted folder:
# copy_bench (the toolkit's INF read, copy list, cost query and copy, CRC checks on) with
# drive D: the folder, then with drive D: an image of it made by xorriso. Both are read
# once before the rounds, so the page cache holds them; the runs alternate round by round
# and the table gives their medians.
#
#   bench/image_vs_folder.sh
#
# Environment: BENCH_ROUNDS (5), BENCH_FILES (20000), BENCH_MIN_SIZE (2K), BENCH_MAX_SIZE
# (12K), BENCH_DIR (where the scratch folder goes; default build/release). The scratch
# folder is removed however the script ends.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

rounds=${BENCH_ROUNDS:-5}
files=${BENCH_FILES:-20000}
min_size=${BENCH_MIN_SIZE:-2K}
max_size=${BENCH_MAX_SIZE:-12K}
inf=clip500.inf

if ! command -v xorriso >/dev/null; then
    echo "image benchmark: needs xorriso (tools/bootstrap.sh installs it)" >&2
    exit 1
fi
cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target copy_bench make_medium >/dev/null
bin=build/release

parent=${BENCH_DIR:-$bin}
mkdir -p "$parent"
scratch=$(mktemp -d "$parent/image-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

medium=$scratch/medium
image=$scratch/medium.iso
echo "making the medium and its image in $scratch ..."
"$bin/tools/make_medium" "$medium" --inf "$inf" --files "$files" --min-size "$min_size" \
    --max-size "$max_size" --seed 1 >/dev/null
xorriso -as mkisofs -quiet -o "$image" "$medium" 2>/dev/null
medium_files=$(find "$medium/clipart" -type f | wc -l)
medium_bytes=$(find "$medium/clipart" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
sync
# Warm: every byte of both in the page cache.
cat "$image" >/dev/null
find "$medium" -type f -exec cat {} + >/dev/null

bench_name="image benchmark" digits=3
# shellcheck source=bench/timing.sh
. bench/timing.sh

fresh() {
    rm -rf "$scratch/dest"
    sync
}

# An install that wrote less than the medium holds would only look fast; the image's
# copy must hold the folder's bytes, file for file.
check_copy() {
    local n b
    n=$(find "$scratch/dest" -type f | wc -l)
    b=$(find "$scratch/dest" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    if [ "$n" -ne "$medium_files" ] || [ "$b" -ne "$medium_bytes" ]; then
        echo "image benchmark: the copy holds $n files of $b bytes," \
            "the medium $medium_files of $medium_bytes" >&2
        exit 1
    fi
}

from_folder() { "$bin/bench/copy_bench" "$medium" "$scratch/dest" --inf "$inf"; }
from_image() { "$bin/bench/copy_bench" "$image" "$scratch/dest" --inf "$inf"; }

declare -a f=() i=()
for ((r = 1; r <= rounds; r++)); do
    fresh
    f+=("$(timed from_folder)")
    check_copy
    fresh
    i+=("$(timed from_image)")
    check_copy
    echo "  round $r: folder ${f[-1]} s, image ${i[-1]} s"
done
fresh
fm=$(median "${f[@]}")
im=$(median "${i[@]}")

echo
echo "image benchmark: $medium_files files, $medium_bytes bytes ($inf, $min_size to $max_size)," \
    "ISO image of $(stat -c %s "$image") bytes, $rounds rounds, $(nproc) cores (nproc)"
printf '%-8s %10s\n' medium "install s"
printf '%-8s %10s\n' folder "$fm" image "$im"
echo "(medians of wall time; image / folder = $(awk -v a="$im" -v b="$fm" \
    'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'))"
