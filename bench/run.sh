#!/usr/bin/env bash
# The benchmark table: each of the installer's figures beside its peer, measured in the
# same run, the two alternating round by round; the table gives medians.
#
#   bench/run.sh [--quick]
#
# Builds the release preset, makes the media with tools/make_medium in a scratch folder
# (BENCH_DIR, default a new one below build/release, on the same file system as the
# destinations; removed at the end) and times:
#   - the toolkit's install of the large medium (20,000 files of 2 to 200 KB, CRC-32
#     checks on) and of a 2,000-file one, against cp -r and rsync -a of the same tree,
#     on all the cores and pinned to 2 (taskset);
#   - the durable install (it ends in its own syncfs) against cp -r followed by sync;
#   - the cost query against du -sb;
#   - the start-up of clipsetup to its first dialog (an answers file that cancels there)
#     against true;
#   - on media of small files as clip-art collections have them (sizes from a Pareto
#     distribution, 2 to 200 KB, mean about 28 KB): the whole unattended install (the
#     real clipsetup, start to exit) of 5,000 files on 2 cores against cp -r and
#     cp -r; sync -f; the copy alone of 20,000 files on all cores and on 2 against cp -r;
#     the durable install of those against cp -r; sync -f; the copy alone of 30,000 files
#     into one folder against cp -r;
#   - the peak memory (max RSS) of an install of 100,000 small files;
#   - the program's far heap against malloc on the installer's allocations.
# --quick takes 3 rounds and a 5,000-file large medium; --copy only the rows of the media
# of small files and the peak memory. BENCH_ROUNDS overrides the rounds. Before each timed copy the destination is removed and the file system synced,
# and the medium was read once before the first round, so both sides meet the same
# warm page cache.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

rounds=5 large=20000 small=2000 only_copy=0
if [ "${1:-}" = "--quick" ]; then
    rounds=3 large=5000
elif [ "${1:-}" = "--copy" ]; then
    only_copy=1
elif [ -n "${1:-}" ]; then
    echo "usage: bench/run.sh [--quick | --copy]" >&2
    exit 2
fi
rounds=${BENCH_ROUNDS:-$rounds}
many=100000

cmake --preset release >/dev/null
cmake --build --preset release -j 4 --target copy_bench heap_bench make_medium clipsetup >/dev/null
bin=$root/build/release
for tool in rsync taskset /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (tools/bootstrap.sh)" >&2; exit 2; }
done

parent=${BENCH_DIR:-$bin}
mkdir -p "$parent"
scratch=$(mktemp -d "$parent/bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
inf=clip500.inf
dest=$scratch/dest

make_media() {  # DIR FILES MIN MAX [make_medium's options]
    "$bin/tools/make_medium" "$1" --inf "$inf" --files "$2" --min-size "$3" --max-size "$4" \
        --seed 1 "${@:5}" >/dev/null
    find "$1/clipart" -type f -exec cat {} + >/dev/null  # warm: both sides read the medium from the page cache
}
echo "making the media in $scratch ..." >&2
if [ "$only_copy" = 0 ]; then
    make_media "$scratch/large" "$large" 2K 200K
    make_media "$scratch/small" "$small" 2K 200K
fi
clip_small=$((large / 4)) clip_large=$large clip_folder=$((large * 3 / 2))
make_media "$scratch/clip_small" "$clip_small" 2K 200K --sizes pareto
make_media "$scratch/clip_large" "$clip_large" 2K 200K --sizes pareto
make_media "$scratch/clip_folder" "$clip_folder" 2K 200K --sizes pareto --sections 1

# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"
fresh() { rm -rf "$dest"; sync; }

# A copy that wrote less than the medium holds would only look fast.
check() {  # MEDIUM
    local want got
    want=$(find "$1/clipart" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n, s }')
    got=$(find "$dest/CLIPART" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n, s }')
    if [ "$want" != "$got" ]; then
        echo "bench: the install holds $got (files bytes), the medium $want" >&2
        exit 1
    fi
}

# The whole program's install: every file there, and the copy's own result a success.
check_install() {  # MEDIUM
    local want got
    want=$(find "$1/clipart" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n, s }')
    got=$(find "$dest" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n, s }')
    if [ "$want" != "$got" ] || ! grep -q '"ev":"copy".*"result":0' "$scratch/transcript"; then
        echo "bench: the program's install holds $got (files bytes), the medium $want" >&2
        cat "$scratch/out" >&2
        exit 1
    fi
}

tk_copy() { "$bin/bench/copy_bench" "$1" "$dest" --inf "$inf" --no-flush; }
tk_durable() { "$bin/bench/copy_bench" "$1" "$dest" --inf "$inf"; }
tk_cost() { "$bin/bench/copy_bench" "$1" "$dest" --inf "$inf" --cost-only; }
cp_copy() { cp -r "$1/clipart" "$dest"; }
cp_sync() { cp -r "$1/clipart" "$dest" && sync; }
cp_syncf() { cp -r "$1/clipart" "$dest" && sync -f "$dest"; }
# The real program, start to exit, unattended: its dialog's default folder, C:\CLIPART,
# is dest (the machine's drive C is $scratch/home/drive_c).
home=$scratch/home
printf 'dialog ok\nbox no\n' >"$scratch/install_answers"
tk_install() {
    rm -f "$scratch/transcript"
    CLIPSETUP_HOME=$home CLIPSETUP_UI=script CLIPSETUP_ANSWERS=$scratch/install_answers \
        CLIPSETUP_TRANSCRIPT=$scratch/transcript "$bin/clipsetup" "$1"
}
rsync_copy() { rsync -a "$1/clipart/" "$dest"; }
du_cost() { du -sb "$1/clipart"; }

# PIN FUNCTION ARGS: runs the function on the CPUs of PIN ("all", or a taskset list).
on() {
    local pin=$1
    shift
    if [ "$pin" = all ]; then
        "$@"
    else
        (taskset -pc "$pin" "$BASHPID" >/dev/null && "$@")
    fi
}

rows=()
# NAME PIN MEDIUM OURS PEER...: alternates ours with each peer for the rounds; a row per
# peer. PIN is "all" or a taskset CPU list.
compare() {
    local name=$1 pin=$2 medium=$3 ours=$4 i t p
    shift 4
    local -a peers=("$@") mine=()
    local -A theirs=()
    for ((i = 1; i <= rounds; i++)); do
        fresh
        t=$(timed on "$pin" "$ours" "$medium") || exit 1
        mine+=("$t")
        case $ours in
            tk_copy | tk_durable) check "$medium" ;;
            tk_install) check_install "$medium" ;;
        esac
        for p in "${peers[@]}"; do
            fresh
            t=$(timed on "$pin" "$p" "$medium") || exit 1
            theirs[$p]+="$t "
        done
        echo "  $name round $i: ${mine[-1]} s; ${theirs[*]}" >&2
    done
    local m
    m=$(median "${mine[@]}")
    for p in "${peers[@]}"; do
        # shellcheck disable=SC2086
        rows+=("$name|$m s|$(label "$p")|$(median ${theirs[$p]}) s")
    done
}
label() {
    case $1 in
        cp_copy) echo "cp -r" ;;
        cp_sync) echo "cp -r; sync" ;;
        cp_syncf) echo "cp -r; sync -f" ;;
        rsync_copy) echo "rsync -a" ;;
        du_cost) echo "du -sb" ;;
    esac
}

cores=$(nproc)
two=$(taskset -pc $$ | sed 's/.*: //' | awk -F'[,-]' '{ print $1 "," $1 + 1 }')
# The media of small files: the whole program first (its first run makes the machine
# directory, outside the rounds).
mkdir -p "$home"
save_dest=$dest
dest=$home/drive_c/CLIPART
tk_install "$scratch/clip_small" >/dev/null 2>&1 || true
compare "whole install, $clip_small small, 2 cores" "$two" "$scratch/clip_small" tk_install cp_copy cp_syncf
dest=$save_dest
compare "copy, $clip_large small, $cores cores" all "$scratch/clip_large" tk_copy cp_copy
compare "copy, $clip_large small, 2 cores" "$two" "$scratch/clip_large" tk_copy cp_copy
compare "durable, $clip_large small, $cores cores" all "$scratch/clip_large" tk_durable cp_syncf
compare "copy, $clip_folder in 1 folder, $cores cores" all "$scratch/clip_folder" tk_copy cp_copy
rm -rf "$scratch/clip_small" "$scratch/clip_large" "$scratch/clip_folder"
if [ "$only_copy" = 0 ]; then
compare "install, $large files, $cores cores" all "$scratch/large" tk_copy cp_copy rsync_copy
compare "install, $large files, 2 cores" "$two" "$scratch/large" tk_copy cp_copy rsync_copy
compare "install, $small files, $cores cores" all "$scratch/small" tk_copy cp_copy rsync_copy
compare "install, $small files, 2 cores" "$two" "$scratch/small" tk_copy cp_copy rsync_copy
compare "durable install, $large files" all "$scratch/large" tk_durable cp_sync
# The cost query against the destination that already holds the install, as a rerun's.
fresh
tk_copy "$scratch/large" >/dev/null
cost_mine=() cost_du=()
for ((i = 1; i <= rounds; i++)); do
    cost_mine+=("$(timed tk_cost "$scratch/large")")
    cost_du+=("$(timed du_cost "$scratch/large")")
done
rows+=("cost query, $large files|$(median "${cost_mine[@]}") s|du -sb|$(median "${cost_du[@]}") s")
fresh

# Start-up to the first dialog: the real program, cancelled at its dialog.
home=$scratch/home
mkdir -p "$home"
printf 'dialog cancel\nbox yes\n' >"$scratch/answers"
start() {
    local status=0
    CLIPSETUP_HOME=$home CLIPSETUP_UI=script CLIPSETUP_ANSWERS=$scratch/answers \
        "$bin/clipsetup" "$scratch/small" || status=$?
    [ "$status" = 10 ]  # ended at the dialog, before anything was copied
}
start >/dev/null 2>&1 || true  # the first run makes the machine directory
start_mine=() start_true=()
for ((i = 1; i <= rounds * 4; i++)); do
    start_mine+=("$(timed start)")
    start_true+=("$(timed true)")
done
fi

if [ "$only_copy" = 0 ]; then
rows+=("start-up to the dialog|$(awk -v s="$(median "${start_mine[@]}")" 'BEGIN { printf "%.1f ms", s * 1000 }')|true|$(awk -v s="$(median "${start_true[@]}")" 'BEGIN { printf "%.1f ms", s * 1000 }')")

fi

# Peak memory of an install of many files.
make_media "$scratch/many" "$many" 100 200
fresh
/usr/bin/time -f '%M' -o "$scratch/rss" "$bin/bench/copy_bench" "$scratch/many" "$dest" \
    --inf "$inf" --no-flush >/dev/null
check "$scratch/many"
rows+=("peak RSS, install of $many files|$(awk '{ printf "%.1f MB", $1 / 1024 }' "$scratch/rss")|target|64 MB")
fresh
rm -rf "$scratch/many"

if [ "$only_copy" = 0 ]; then
    heap=$("$bin/bench/heap_bench")
    far=$(echo "$heap" | sed 's/.*far_heap_s=\([0-9.]*\).*/\1/')
    mal=$(echo "$heap" | sed 's/.*malloc_s=\([0-9.]*\).*/\1/')
    rows+=("far heap, 2M rounds of 3 blocks|$far s|malloc|$mal s")
fi

echo
echo "$cores cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), $(df -T "$scratch" | awk 'NR == 2 { print $2 }'), Linux $(uname -r); medians of $rounds rounds"
echo "small files: Pareto sizes of 2 to 200 KB; whole install: the real clipsetup, start to exit"
[ "$only_copy" = 1 ] || echo "large medium: $large files, $(du -sb "$scratch/large/clipart" | cut -f1) bytes; small: $small files, $(du -sb "$scratch/small/clipart" | cut -f1) bytes"
printf '| %-34s | %10s | %-12s | %10s | %7s |\n' case clipsetup peer peer ratio
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..12})" \
    "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..9})"
for r in "${rows[@]}"; do
    IFS='|' read -r name a peer b <<<"$r"
    ratio=$(awk -v a="${a%% *}" -v b="${b%% *}" 'BEGIN { if (a > 0) printf "%.2fx", b / a; else print "-" }')
    printf '| %-34s | %10s | %-12s | %10s | %7s |\n' "$name" "$a" "$peer" "$b" "$ratio"
done
echo "(ratio = peer / clipsetup: above 1 is faster or smaller)"
