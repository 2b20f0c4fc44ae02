#!/usr/bin/env bash
# The metafile player's figures beside libwmf's wmf2gd on the same files, measured in one
# run, the two alternating round by round; the table gives medians.
#
#   bench/metafile.sh [--files N]
#
# Builds the release preset's metafile_bench, makes N clip-art-like metafiles (default
# 500) in a scratch folder (BENCH_DIR, default /dev/shm when it can be written, else
# build/release: a memory file system keeps a busy disk out of both sides' figures;
# removed at the end) and times:
#   - thumbnails of all N (96 x 96, drawn 4 x 4 supersampled, written as PNG files) on 2
#     cores (taskset), ours on 2 threads against wmf2gd run on 2 files at once;
#   - the same on 1 core, one file after another, which gives the time a file.
# wmf2gd is told the same largest size (--maxwidth=96 --maxheight=96 --maxpect). The
# files are read once before the first round, so both sides meet a warm page cache.
# BENCH_ROUNDS sets the rounds (default 5).
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

files=500
if [ "${1:-}" = "--files" ] && [ -n "${2:-}" ]; then
    files=$2
elif [ -n "${1:-}" ]; then
    echo "usage: bench/metafile.sh [--files N]" >&2
    exit 2
fi
rounds=${BENCH_ROUNDS:-5}
for tool in wmf2gd taskset xargs; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (tools/bootstrap.sh)" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target metafile_bench >/dev/null
bench=$root/build/release/bench/metafile_bench

parent=${BENCH_DIR:-}
if [ -z "$parent" ]; then
    parent=$root/build/release
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
        parent=/dev/shm
    fi
fi
scratch=$(mktemp -d "$parent/metafile.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"
bench_name=metafile

"$bench" make "$scratch/wmf" "$files" --seed 1 >/dev/null
cat "$scratch/wmf"/* >/dev/null
bytes=$(du -sb "$scratch/wmf" | cut -f1)

first=$(taskset -pc $$ | sed 's/.*: //' | awk -F'[,-]' '{ print $1 }')
two="$first,$((first + 1))"

ours() {  # CPUS THREADS
    rm -rf "$scratch/ours"
    taskset -c "$1" "$bench" thumbs "$scratch/wmf" "$scratch/ours" --threads "$2" --size 96 \
        --supersample 4
}
theirs() {  # CPUS AT_ONCE
    rm -rf "$scratch/gd"
    mkdir -p "$scratch/gd"
    (cd "$scratch/wmf" && printf '%s\n' *.WMF |
        taskset -c "$1" xargs -P "$2" -I{} wmf2gd -t png --maxwidth=96 --maxheight=96 --maxpect \
            -o "$scratch/gd/{}.png" {})
}
# Both must have written a picture of every file.
check() {  # DIR
    local n
    n=$(find "$1" -name '*.png' -size +0 | wc -l)
    if [ "$n" -ne "$files" ]; then
        echo "bench: $1 holds $n pictures, not $files" >&2
        exit 1
    fi
}

two_ours=() two_gd=() one_ours=() one_gd=()
for ((i = 1; i <= rounds; i++)); do
    two_ours+=("$(timed ours "$two" 2)")
    check "$scratch/ours"
    two_gd+=("$(timed theirs "$two" 2)")
    check "$scratch/gd"
    one_ours+=("$(timed ours "$first" 1)")
    one_gd+=("$(timed theirs "$first" 1)")
    echo "  round $i: 2 cores ${two_ours[-1]} s, wmf2gd ${two_gd[-1]} s; 1 core ${one_ours[-1]} s, wmf2gd ${one_gd[-1]} s" >&2
done

a=$(median "${two_ours[@]}") b=$(median "${two_gd[@]}")
c=$(median "${one_ours[@]}") d=$(median "${one_gd[@]}")
echo
echo "$files metafiles ($bytes bytes), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), Linux $(uname -r); medians of $rounds rounds"
printf '| %-44s | %12s | %12s | %7s |\n' case clipsetup wmf2gd ratio
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "$(printf -- '-%.0s' {1..14})" \
    "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..9})"
row() {  # NAME OURS THEIRS UNIT SCALE
    awk -v n="$1" -v a="$2" -v b="$3" -v u="$4" -v k="$5" 'BEGIN {
        printf "| %-44s | %9.2f %-2s | %9.2f %-2s | %6.2fx |\n", n, a * k, u, b * k, u, b / a }'
}
row "$files thumbnails 96x96 (4x4), 2 cores" "$a" "$b" s 1
row "a thumbnail, 1 core, one file after another" "$(awk -v s="$c" -v n="$files" 'BEGIN { print s / n }')" \
    "$(awk -v s="$d" -v n="$files" 'BEGIN { print s / n }')" ms 1000
echo "(ratio = wmf2gd / clipsetup: above 1 is faster; the target: $files on 2 cores within 1 s)"
