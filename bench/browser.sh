#!/usr/bin/env bash
# The browser's figures beside their targets and peers, measured in one run:
#   - the window's first screen of thumbnails for a 5,000-file collection (from the
#     start of the browser run to the frame with every thumbnail in view drawn), with
#     its thumbnail workers and with one worker alone (bench/browser_bench.cpp), on a
#     private Xvfb; target 150 ms;
#   - the peak memory (max RSS) and time of the HTML gallery of the same collection,
#     beside those of a 500-file one; target under 100 MB.
#
#   bench/browser.sh
#
# Environment: BENCH_ROUNDS (5), BENCH_FILES (5000), BENCH_DIR (where the scratch folder
# goes; default build/release). Needs Xvfb. The scratch folder and the X server go
# however the script ends.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

rounds=${BENCH_ROUNDS:-5}
files=${BENCH_FILES:-5000}
command -v Xvfb >/dev/null || { echo "browser benchmark: Xvfb is not installed" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target clipsetup make_medium browser_bench >/dev/null
bin=build/release
exe=$PWD/$bin/clipsetup

parent=${BENCH_DIR:-$bin}
mkdir -p "$parent"
scratch=$(cd "$(mktemp -d "$parent/browser-bench.XXXXXX")" && pwd)
xpid=
cleanup() {
    if [ -n "$xpid" ]; then
        kill "$xpid" 2>/dev/null || true
        wait "$xpid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# An installed collection of n sample drawings: the sample medium, installed.
install_collection() {
    local n=$1 dir=$scratch/c$1
    "$bin/tools/make_medium" "$dir/medium" --files "$n" --seed 1 >/dev/null
    mkdir -p "$dir/home/drive_c"
    printf '[drives]\nC = drive_c\n' >"$dir/home/machine.ini"
    printf 'dialog ok\nbox no\n' >"$dir/answers"
    env -i PATH=/usr/bin:/bin HOME="$scratch" CLIPSETUP_HOME="$dir/home" \
        CLIPSETUP_ANSWERS="$dir/answers" "$exe" "$dir/medium" </dev/null >"$dir/out" 2>&1 ||
        { cat "$dir/out" >&2; exit 1; }
    echo "$dir/home/drive_c/CLIPART"
}

echo "installing collections of $files and 500 files in $scratch ..."
big=$(install_collection "$files")
small=$(install_collection 500)

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$scratch/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
display=:$(head -n1 "$scratch/display")

status=0
DISPLAY=$display "$bin/bench/browser_bench" "$big" "$rounds" || status=$?

# Max RSS in KB and seconds of one gallery; the median of the rounds.
gallery() {
    local out=$scratch/g
    rm -rf "$out"
    /usr/bin/time -f '%M %e' -o "$scratch/time" env -i PATH=/usr/bin:/bin HOME="$scratch" \
        "$exe" --browse "$1" --html "$out" >/dev/null
    cat "$scratch/time"
}
big_kb=() big_s=() small_kb=() small_s=()
for _ in $(seq "$rounds"); do
    read -r kb s < <(gallery "$big")
    big_kb+=("$kb") big_s+=("$s")
    read -r kb s < <(gallery "$small")
    small_kb+=("$kb") small_s+=("$s")
done
digits=1
# shellcheck source=bench/timing.sh
. bench/timing.sh
printf 'gallery, %s files: peak memory %s MB, %s s; 500 files: %s MB, %s s (median of %s; target under 100 MB)\n' \
    "$files" "$(awk -v k="$(median "${big_kb[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(digits=2 median "${big_s[@]}")" \
    "$(awk -v k="$(median "${small_kb[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(digits=2 median "${small_s[@]}")" "$rounds"
over=$(awk -v k="$(median "${big_kb[@]}")" 'BEGIN { print (k / 1024 >= 100) }')
[ "$over" -eq 0 ] || status=3
exit "$status"
