#!/usr/bin/env bash
# The copy benchmark: the toolkit's install of a large medium (CRC checks on, every file of
# the INF carries one) against cp -r of the same tree, then the same durable (the toolkit's
# copy ends in its own syncfs; cp -r is followed by sync), then the toolkit's cost query
# against du -sb. The commands alternate round by round; the table gives their medians.
#
#   bench/copy.sh
#
# Environment: BENCH_ROUNDS (5), BENCH_FILES (20000), BENCH_MIN_SIZE (2K), BENCH_MAX_SIZE
# (200K), BENCH_DIR (where the scratch folder goes; default build/release, on the same
# file system as the tree). The scratch folder is removed however the script ends.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

rounds=${BENCH_ROUNDS:-5}
files=${BENCH_FILES:-20000}
min_size=${BENCH_MIN_SIZE:-2K}
max_size=${BENCH_MAX_SIZE:-200K}
inf=clip500.inf

cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target copy_bench make_medium >/dev/null
bin=build/release

parent=${BENCH_DIR:-$bin}
mkdir -p "$parent"
scratch=$(mktemp -d "$parent/copy-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

medium=$scratch/medium
echo "making the medium in $scratch ..."
"$bin/tools/make_medium" "$medium" --inf "$inf" --files "$files" --min-size "$min_size" \
    --max-size "$max_size" --seed 1 >/dev/null
medium_files=$(find "$medium/clipart" -type f | wc -l)
medium_bytes=$(find "$medium/clipart" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# Runs a command and prints its wall time in seconds; a failing command ends the benchmark
# with its output.
timed() {
    local t0 t1
    t0=$EPOCHREALTIME
    if ! "$@" >"$scratch/out" 2>&1; then
        echo "copy benchmark: failed: $*" >&2
        cat "$scratch/out" >&2
        exit 1
    fi
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2];
              else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Every timed run starts from an empty destination with nothing left to write back.
fresh() {
    rm -rf "$scratch/dest"
    sync
}

toolkit_copy() { "$bin/bench/copy_bench" "$medium" "$scratch/dest" --inf "$inf"; }
toolkit_cost() { "$bin/bench/copy_bench" "$medium" "$scratch/dest" --inf "$inf" --cost-only; }
cp_copy() { cp -r "$medium/clipart" "$scratch/dest"; }
cp_sync() { cp -r "$medium/clipart" "$scratch/dest" && sync; }
du_cost() { du -sb "$medium/clipart"; }

# A copier that wrote less than the medium holds would only look fast.
check_copy() {
    local n b
    n=$(find "$scratch/dest" -type f | wc -l)
    b=$(find "$scratch/dest" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    if [ "$n" -ne "$medium_files" ] || [ "$b" -ne "$medium_bytes" ]; then
        echo "copy benchmark: the toolkit's copy holds $n files of $b bytes," \
            "the medium $medium_files of $medium_bytes" >&2
        exit 1
    fi
}

# The medians by case: name, toolkit command, reference command.
declare -A tk ref
run_case() {
    local name=$1 mine=$2 theirs=$3 i t
    local -a a=() b=()
    for ((i = 1; i <= rounds; i++)); do
        fresh
        t=$(timed "$mine") || exit 1
        a+=("$t")
        if [ "$mine" = toolkit_copy ]; then
            check_copy
        fi
        fresh
        t=$(timed "$theirs") || exit 1
        b+=("$t")
        echo "  $name round $i: toolkit ${a[-1]} s, reference ${b[-1]} s"
    done
    tk[$name]=$(median "${a[@]}")
    ref[$name]=$(median "${b[@]}")
}

run_case copy toolkit_copy cp_copy
run_case durable toolkit_copy cp_sync
run_case cost toolkit_cost du_cost
fresh

echo
echo "copy benchmark: $medium_files files, $medium_bytes bytes ($inf, $min_size to $max_size)," \
    "$rounds rounds, $(nproc) cores (nproc)"
printf '%-8s %12s  %-12s %12s %8s\n' case "toolkit s" reference "reference s" ratio
for c in copy durable cost; do
    case $c in
        copy) r="cp -r" ;;
        durable) r="cp -r; sync" ;;
        cost) r="du -sb" ;;
    esac
    printf '%-8s %12s  %-12s %12s %8s\n' "$c" "${tk[$c]}" "$r" "${ref[$c]}" \
        "$(awk -v a="${tk[$c]}" -v b="${ref[$c]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
echo "(medians of wall time; ratio = toolkit / reference)"
