#!/usr/bin/env bash
# The desktop window against the script back end: the same installation of a generated
# medium, once answered by an answers file and once in the window on a private Xvfb, with
# xdotool pressing Enter at the dialog and N at the completion question as soon as each
# shows. Each run's time is the span from the dialog's picture to the copy's
# (CLIPSETUP_SCREENSHOTS), the path check and the whole copy with its gauge; the rounds
# alternate and the table gives the medians.
#
#   bench/window.sh
#
# Environment: BENCH_ROUNDS (5), BENCH_FILES (5000), BENCH_MIN_SIZE (2K), BENCH_MAX_SIZE
# (64K), BENCH_DIR (where the scratch folder goes; default build/release). Needs Xvfb and
# xdotool (tools/bootstrap.sh installs both). The scratch folder and the X server go
# however the script ends.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

rounds=${BENCH_ROUNDS:-5}
files=${BENCH_FILES:-5000}
min_size=${BENCH_MIN_SIZE:-2K}
max_size=${BENCH_MAX_SIZE:-64K}

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "window benchmark: $tool is not installed" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target clipsetup make_medium >/dev/null
bin=build/release
exe=$PWD/$bin/clipsetup

parent=${BENCH_DIR:-$bin}
mkdir -p "$parent"
scratch=$(cd "$(mktemp -d "$parent/window-bench.XXXXXX")" && pwd)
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

echo "making the medium in $scratch ..."
"$bin/tools/make_medium" "$scratch/medium" --files "$files" --min-size "$min_size" \
    --max-size "$max_size" --seed 1 >/dev/null
medium_files=$(find "$scratch/medium/clipart" -type f | wc -l)
medium_bytes=$(find "$scratch/medium/clipart" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# A private X server on a display of its own choosing.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$scratch/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
display=:$(head -n1 "$scratch/display")

# Waits for the run's picture whose name matches a pattern; its file.
picture() {
    local f
    for _ in $(seq 6000); do
        f=$(find "$scratch/shots" -name "$1" 2>/dev/null | sort | head -n1)
        if [ -n "$f" ]; then
            echo "$f"
            return
        fi
        sleep 0.01
    done
    echo "window benchmark: no picture $1" >&2
    return 1
}

# Seconds from the dialog's answer (its picture, or the moment the key was sent) to the
# copy's picture.
span() {
    local a=$1 b
    b=$(stat -c %.9Y "$(picture '*-copy.png')")
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b - a }'
}

fresh() {
    rm -rf "$scratch/home" "$scratch/shots"
    mkdir -p "$scratch/home/drive_c"
    printf '[drives]\nC = drive_c\n' >"$scratch/home/machine.ini"
    sync
}

# The run's environment: its own machine directory, pictures, nothing else of ours.
run_env=(env -i PATH=/usr/bin:/bin HOME="$scratch" CLIPSETUP_HOME="$scratch/home"
    CLIPSETUP_SCREENSHOTS="$scratch/shots")

# A copy that wrote less than the medium holds would only look fast.
check_copy() {
    local n b
    n=$(find "$scratch/home/drive_c/CLIPART" -type f | wc -l)
    b=$(find "$scratch/home/drive_c/CLIPART" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    if [ "$n" -ne "$medium_files" ] || [ "$b" -ne "$medium_bytes" ]; then
        echo "window benchmark: $1 installed $n files of $b bytes," \
            "the medium holds $medium_files of $medium_bytes" >&2
        exit 1
    fi
}

script_run() {
    fresh
    printf 'dialog ok\nbox no\n' >"$scratch/answers"
    "${run_env[@]}" CLIPSETUP_ANSWERS="$scratch/answers" "$exe" "$scratch/medium" \
        </dev/null >"$scratch/out" 2>&1 || { cat "$scratch/out" >&2; exit 1; }
    check_copy "the script back end"
    span "$(stat -c %.9Y "$(picture '0001-dialog.png')")"
}

window_run() {
    fresh
    "${run_env[@]}" DISPLAY="$display" CLIPSETUP_UI=gui "$exe" "$scratch/medium" \
        </dev/null >"$scratch/out" 2>&1 &
    local pid=$!
    local id
    id=$(DISPLAY=$display xdotool search --sync --onlyvisible --name '^Clipart Installation$' | head -n1)
    picture '0001-dialog.png' >/dev/null
    DISPLAY=$display xdotool windowfocus --sync "$id" key Return
    local answered=$EPOCHREALTIME
    picture '*-copy.png' >/dev/null
    picture '0003-msgbox.png' >/dev/null
    DISPLAY=$display xdotool windowfocus --sync "$id" key n
    wait "$pid" || { cat "$scratch/out" >&2; exit 1; }
    check_copy "the window"
    span "$answered"
}

digits=3
# shellcheck source=bench/timing.sh
. bench/timing.sh

script_t=()
window_t=()
for r in $(seq "$rounds"); do
    script_t+=("$(script_run)")
    window_t+=("$(window_run)")
    echo "round $r: script ${script_t[-1]} s, window ${window_t[-1]} s"
done

s=$(median "${script_t[@]}")
w=$(median "${window_t[@]}")
echo
echo "medium: $medium_files files, $medium_bytes bytes; $(nproc) cores; $rounds rounds"
printf '| %-40s | %9s |\n' "from the dialog to the end of the copy" "median s"
printf '| %-40s | %9s |\n' "----------------------------------------" "--------:"
printf '| %-40s | %9s |\n' "script back end (answers file)" "$s"
printf '| %-40s | %9s |\n' "desktop window (Xvfb, xdotool)" "$w"
awk -v s="$s" -v w="$w" 'BEGIN { printf "window / script: %.3f\n", w / s }'
