# Timing helpers of the benchmark scripts, sourced by them. A script sets scratch (a
# folder of its own) before it calls timed, and may set bench_name (its name in an error)
# and digits (the decimals of a figure; 4 unless set).

# The wall time of a command in seconds; a failing command ends the benchmark.
timed() {
    local t0 t1
    t0=$EPOCHREALTIME
    if ! "$@" >"$scratch/out" 2>&1; then
        echo "${bench_name:-bench}: failed: $*" >&2
        cat "$scratch/out" >&2
        exit 1
    fi
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" -v d="${digits:-4}" 'BEGIN { printf "%.*f", d, b - a }'
}

# The median of the figures given.
median() {
    printf '%s\n' "$@" | sort -g | awk -v d="${digits:-4}" '{ v[NR] = $1 }
        END { printf "%.*f", d, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
